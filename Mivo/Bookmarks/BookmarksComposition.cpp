#include "Bookmarks/BookmarksComposition.hpp"

#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/ServerBookmarkPorts.hpp"
#include "Data/DataServices.hpp"
#include "Data/V2MediaUploadAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"

namespace mivo {

BookmarksComposition::BookmarksComposition(Context context)
    : profileAPI_(std::make_unique<V2ProfileDataAPI>(context.data.dynamicAPI(), context.data.api())),
      mediaAPI_(std::make_unique<V2MediaUploadAPI>(context.data.api())),
      profile_(std::make_unique<ServerBookmarkProfileSource>(*profileAPI_)),
      media_(std::make_unique<ServerBookmarkMediaUploader>(*mediaAPI_)),
      service_(std::make_unique<BookmarkService>(BookmarkService::Dependencies{
          context.data.api(), context.data.cache(), profile_.get(), media_.get(), context.surfaces})) {}

BookmarksComposition::~BookmarksComposition() = default;

}  // namespace mivo
