#include "Bookmarks/BookmarksComposition.hpp"

#include "Bookmarks/BookmarkNotices.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/ServerBookmarkPorts.hpp"
#include "Data/DataComposition.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2MediaUploadAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"

namespace mivo {

BookmarksComposition::BookmarksComposition(Context context)
    : profileAPI_(std::make_unique<V2ProfileDataAPI>(context.data.dynamicAPI(), context.data.api())),
      mediaAPI_(std::make_unique<V2MediaUploadAPI>(context.data.api())),
      profile_(std::make_unique<ServerBookmarkProfileSource>(*profileAPI_)),
      media_(std::make_unique<ServerBookmarkMediaUploader>(*mediaAPI_)),
      service_(std::make_unique<BookmarkService>(
          BookmarkService::Dependencies{context.data.api(), context.data.cache(), profile_.get(),
                                        media_.get(), context.surfaces, &context.data.creates()})) {
  // A refresh cut short after its first page is told to the user; a change that waits in the
  // outbox says so (the list shows the save's "Queued" state).
  BookmarkService& saves = *service_;
  ToastManager& toasts = context.data.toasts();
  QObject::connect(&saves, &BookmarkService::refreshStateChanged, &toasts, [&toasts, &saves] {
    if (saves.isPartialRefresh())
      toasts.show(ToastStyle::warning, QString::fromLatin1(kPartialRefresh).arg(saves.refreshProblem()), 6);
  });
  QObject::connect(&saves, &BookmarkService::changeQueued, &toasts,
                   [&toasts] { toasts.show(ToastStyle::info, QString::fromLatin1(kChangeQueued), 4); });
}

BookmarksComposition::~BookmarksComposition() = default;

}  // namespace mivo
