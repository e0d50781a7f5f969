// BookmarksComposition: the saves' services as the composition root builds them: the profile and
// media routes of the server, the bookmark service's ports over them, and the bookmark service
// over the request client of the chosen backend, whose partial refreshes and queued changes are
// told as toasts. Main thread.
#pragma once

#include <memory>

namespace mivo {

class BookmarkService;
class BookmarkSystemSurfaces;
class DataComposition;
class ServerBookmarkMediaUploader;
class ServerBookmarkProfileSource;
class V2MediaUploadAPI;
class V2ProfileDataAPI;

class BookmarksComposition {
 public:
  struct Context {
    DataComposition& data;
    // The desktop's search index and widget the saves are published to; none: nowhere.
    BookmarkSystemSurfaces* surfaces = nullptr;
  };

  explicit BookmarksComposition(Context context);
  ~BookmarksComposition();

  V2ProfileDataAPI& profileAPI() { return *profileAPI_; }
  BookmarkService& service() { return *service_; }

 private:
  std::unique_ptr<V2ProfileDataAPI> profileAPI_;
  std::unique_ptr<V2MediaUploadAPI> mediaAPI_;
  std::unique_ptr<ServerBookmarkProfileSource> profile_;
  std::unique_ptr<ServerBookmarkMediaUploader> media_;
  std::unique_ptr<BookmarkService> service_;
};

}  // namespace mivo
