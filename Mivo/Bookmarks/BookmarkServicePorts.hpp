// What BookmarkService needs of neighbouring subsystems that live elsewhere: the account's
// picks and plans lists, the media upload client, and the system surfaces that mirror the
// saves (search index and widget payload). Each is an interface the composition root fills in;
// a missing one is skipped (surfaces) or fails the operation that needs it (lists, uploads).
// Called on the main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/PickRecords.hpp"
#include "Data/V2BookmarkRecords.hpp"

namespace mivo {

// A new pick as the user made it: no category, no outside items.
struct PickDraft {
  QString title;
  std::optional<QString> description;
  QString emoji;
  bool isPublic = false;
  bool isSealed = false;
  QStringList bookmarkIds;
  // The create's idempotency key, one per user action; none: the request makes its own.
  std::optional<QString> requestKey;
  bool operator==(const PickDraft&) const = default;
};

// The account's picks and plans on the backend.
class BookmarkProfileSource {
 public:
  virtual ~BookmarkProfileSource() = default;
  virtual QCoro::Task<std::vector<VornPick>> picks(int limit) = 0;
  virtual QCoro::Task<std::vector<Plan>> plans(int limit) = 0;
  // The pick the backend stored.
  virtual QCoro::Task<VornPick> createPick(PickDraft draft) = 0;
};

// How a new media save is described to the backend.
struct MediaBookmarkDescriptor {
  QString title;
  QString sourcePlatform;
  std::optional<QString> previewText;
  QString category;
  QString type;
  QString mediaKind;
  QString contentTypeIcon;
  bool operator==(const MediaBookmarkDescriptor&) const = default;
};

enum class MediaUploadRole { primary, file, voiceNote, dayDump, thumbnail, video };

// The three-step media upload and the media save made from it.
class BookmarkMediaUploader {
 public:
  virtual ~BookmarkMediaUploader() = default;
  // The new media object's id.
  virtual QCoro::Task<QString> upload(QByteArray data, QString contentType, MediaUploadRole role,
                                      std::optional<qint64> durationMs) = 0;
  virtual QCoro::Task<V2BookmarkPreviewDTO> createMediaBookmark(MediaBookmarkDescriptor descriptor,
                                                                QString mediaObjectID) = 0;
  virtual QCoro::Task<void> deleteMedia(QString mediaObjectID) = 0;
};

// The system search index and the widget payload, kept in step with the list of saves.
class BookmarkSystemSurfaces {
 public:
  virtual ~BookmarkSystemSurfaces() = default;
  virtual void indexBookmarks(const BookmarkRows& bookmarks) = 0;
  virtual void removeFromIndex(const QString& bookmarkID) = 0;
  virtual void syncWidget(const BookmarkRows& bookmarks) = 0;
};

}  // namespace mivo
