/*
 * Adapts two data-layer clients to the bookmark service's ports: each method forwards one call,
 * translating argument types where the two sides differ. The clients are held by reference, so
 * they must outlive these objects and the tasks they start. Nothing is caught here, so a client's
 * exception reaches whoever awaits the task.
 */
#include "Bookmarks/ServerBookmarkPorts.hpp"

namespace mivo {
namespace {

// The switch has no default, so a compiler can warn when a new role lacks a case; a value outside
// the enumerators is sent as a plain file.
V2MediaUploadAPI::Role wireRole(MediaUploadRole role) {
  switch (role) {
    case MediaUploadRole::primary:
      return V2MediaUploadAPI::Role::primary;
    case MediaUploadRole::file:
      return V2MediaUploadAPI::Role::file;
    case MediaUploadRole::voiceNote:
      return V2MediaUploadAPI::Role::voice;
    case MediaUploadRole::dayDump:
      return V2MediaUploadAPI::Role::dayDump;
    case MediaUploadRole::thumbnail:
      return V2MediaUploadAPI::Role::thumbnail;
    case MediaUploadRole::video:
      return V2MediaUploadAPI::Role::video;
  }
  return V2MediaUploadAPI::Role::file;
}

}  // namespace

QCoro::Task<std::vector<VornPick>> ServerBookmarkProfileSource::picks(int limit) {
  co_return co_await api_.picks(limit);
}

QCoro::Task<std::vector<Plan>> ServerBookmarkProfileSource::plans(int limit) {
  co_return co_await api_.plans(limit);
}

// The draft is taken by value, so it lives in the coroutine frame and its texts can be moved out.
// Arguments go by position: swapping the two flags would still compile.
QCoro::Task<VornPick> ServerBookmarkProfileSource::createPick(PickDraft draft) {
  VornPick created = co_await api_.createPick(
      std::move(draft.title), std::move(draft.description), std::move(draft.emoji), std::nullopt,
      draft.isPublic, draft.isSealed, std::move(draft.bookmarkIds), std::move(draft.requestKey));
  co_return created;
}

QCoro::Task<QString> ServerBookmarkMediaUploader::upload(QByteArray data, QString contentType,
                                                         MediaUploadRole role,
                                                         std::optional<qint64> durationMs) {
  co_return co_await api_.upload(std::move(data), contentType, wireRole(role), durationMs);
}

QCoro::Task<V2BookmarkPreviewDTO> ServerBookmarkMediaUploader::createMediaBookmark(
    MediaBookmarkDescriptor descriptor, QString mediaObjectID) {
  // Filled by position, so the order must follow the wire descriptor's fields.
  V2MediaUploadAPI::BookmarkDescriptor wire{
      descriptor.title, descriptor.sourcePlatform, descriptor.previewText,    descriptor.category,
      descriptor.type,  descriptor.mediaKind,      descriptor.contentTypeIcon};
  const V2CreateBookmarkResponseDTO created =
      co_await api_.createMediaBookmark(std::move(wire), mediaObjectID);
  // Hands on just the bookmark; the rest of the response is dropped.
  co_return created.bookmark;
}

QCoro::Task<void> ServerBookmarkMediaUploader::deleteMedia(QString mediaObjectID) {
  co_await api_.deleteMedia(mediaObjectID);
}

}  // namespace mivo
