#include "Picks/PicksComposition.hpp"

#include "Bookmarks/BookmarkService.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "Picks/PicksService.hpp"
#include "Picks/PlacesService.hpp"

namespace mivo {

PicksComposition::PicksComposition(Context context) {
  UserDefaults& defaults = context.data.defaults();
  BookmarkService& bookmarks = context.bookmarks;
  auto setting = [&defaults](const char* key, QString fallback) {
    return defaults.string(QString::fromLatin1(key)).value_or(std::move(fallback));
  };
  places_ = std::make_unique<PlacesService>(
      context.data.dynamicAPI(),
      [&bookmarks]() -> const std::vector<Bookmark>& { return bookmarks.bookmarks(); },
      PlacesService::Settings{setting(PlacesService::tileUrlKey, PlacesService::defaultTileUrlTemplate()),
                              setting(PlacesService::directionsKey, PlacesService::defaultDirectionsBase())});
  QObject::connect(&bookmarks, &BookmarkService::bookmarksChanged, places_.get(),
                   &PlacesService::savesChanged);
  places_->setBookmarkService(&bookmarks);
  // The create sheet leaves out "Public" when self-hosted.
  picks_ = std::make_unique<PicksService>(bookmarks, [&defaults] { return isSelfHostedBackend(defaults); });
}

PicksComposition::~PicksComposition() = default;

void PicksComposition::exposeTo(QQmlEngine& engine) {
  provideToQml(engine, *places_);
  provideToQml(engine, *picks_);
}

}  // namespace mivo
