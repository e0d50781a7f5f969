/*
 * Builds the places and picks services over one bookmark list and hands both to the QML engine.
 * The map's two settings are read from the user defaults once, during construction, while the
 * backend choice is a callback that reads them at each call. The callbacks keep references to the
 * defaults and the list, so both must outlive this object.
 */
#include "Picks/PicksComposition.hpp"

#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "Picks/PicksService.hpp"
#include "Picks/PlacesService.hpp"

namespace mivo {

PicksComposition::PicksComposition(Context context)
    : placeDetail_(std::make_unique<SavesDetailSource>(context.saves, context.writes)) {
  UserDefaults& defaults = context.data.defaults();
  const BookmarkList& saves = context.saves;
  auto setting = [&defaults](const char* key, QString fallback) {
    return defaults.string(QString::fromLatin1(key)).value_or(std::move(fallback));
  };
  places_ = std::make_unique<PlacesService>(
      context.data.dynamicAPI(), [&saves]() -> const BookmarkRows& { return saves.bookmarks(); },
      PlacesService::Settings{setting(PlacesService::tileUrlKey, PlacesService::defaultTileUrlTemplate()),
                              setting(PlacesService::directionsKey, PlacesService::defaultDirectionsBase())});
  QObject::connect(&saves, &BookmarkList::bookmarksChanged, places_.get(), &PlacesService::savesChanged);
  // placeDetail_ is declared before places_, so it is destroyed after the service that was given
  // this pointer.
  places_->setDetailSource(placeDetail_.get());
  // The create sheet leaves out "Public" when self-hosted.
  picks_ = std::make_unique<PicksService>(PicksService::Saves{context.picks, context.writes, saves},
                                          [&defaults] { return isSelfHostedBackend(defaults); });
}

// Defined here, where the service types are complete, because the unique_ptr members need that to
// delete them.
PicksComposition::~PicksComposition() = default;

void PicksComposition::exposeTo(QQmlEngine& engine) {
  provideToQml(engine, *places_);
  provideToQml(engine, *picks_);
}

}  // namespace mivo
