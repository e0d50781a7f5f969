// The bookmark service's neighbours over the data layer's v2 clients: the account's picks and
// plans through the profile endpoints (which answer with the application's records), and media
// saves through the three-step upload, whose wire roles and descriptors are translated here and
// nowhere else. Main thread.
#pragma once

#include "Bookmarks/BookmarkServicePorts.hpp"
#include "Data/V2MediaUploadAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"

namespace mivo {

class ServerBookmarkProfileSource : public BookmarkProfileSource {
 public:
  explicit ServerBookmarkProfileSource(V2ProfileDataAPI& api) : api_(api) {}
  QCoro::Task<std::vector<VornPick>> picks(int limit) override;
  QCoro::Task<std::vector<Plan>> plans(int limit) override;
  QCoro::Task<VornPick> createPick(PickDraft draft) override;

 private:
  V2ProfileDataAPI& api_;
};

class ServerBookmarkMediaUploader : public BookmarkMediaUploader {
 public:
  explicit ServerBookmarkMediaUploader(V2MediaUploadAPI& api) : api_(api) {}
  QCoro::Task<QString> upload(QByteArray data, QString contentType, MediaUploadRole role,
                              std::optional<qint64> durationMs) override;
  QCoro::Task<V2BookmarkPreviewDTO> createMediaBookmark(MediaBookmarkDescriptor descriptor,
                                                        QString mediaObjectID) override;
  QCoro::Task<void> deleteMedia(QString mediaObjectID) override;

 private:
  V2MediaUploadAPI& api_;
};

}  // namespace mivo
