// V2MediaUploadAPI: the client side of the three-step media protocol (ask for an upload slot,
// send the bytes to its signed URL, finalize the object), the creation of a save whose
// primary media is the uploaded object, and the deletion of a media object. Files are
// streamed from disk; the byte transfer may last in proportion to its size; bytes go only to
// an absolute https URL or, in self-host mode, to the pinned self-host server itself.
// Holds only the request client; call from the client's (main) thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>

#include "Data/ServiceError.hpp"
#include "Data/V2BookmarkRecords.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

class V2MediaUploadError : public ServiceError {
 public:
  enum class Case { uploadFailed };
  explicit V2MediaUploadError(Case c = Case::uploadFailed) : case_(c) {}
  Case errorCase() const { return case_; }
  QString localizedDescription() const { return QString::fromUtf8(what()); }
  const char* what() const noexcept override { return "The file could not be uploaded to Mivo."; }
  bool operator==(const V2MediaUploadError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

class V2MediaUploadAPI {
 public:
  enum class Role { primary, file, voice, dayDump, thumbnail, video };

  struct BookmarkDescriptor {
    QString title;
    QString sourcePlatform;
    std::optional<QString> previewText;
    QString category;
    QString type;
    QString mediaKind;
    QString contentTypeIcon;
  };

  // The request ids of one upload: one user action keeps its ids, so a retry of that action
  // finds the objects the first attempt made instead of making new ones.
  struct RequestIds {
    QString uploadSlot;
    QString finalize;
    static RequestIds fresh();
  };

  static constexpr int kPutIdleTimeoutSeconds = 60;
  // The slowest transfer rate an upload is given time for, besides the idle time-out.
  static constexpr qint64 kMinimumBytesPerSecond = qint64{64} * 1024;

  explicit V2MediaUploadAPI(V2ProductionAPIClient& client) : client_(client) {}

  // Each answers the finalized media object id; throws V2ProductionAPIError,
  // V2MediaUploadError or the file's error.
  QCoro::Task<QString> uploadFile(QString filePath, QString contentType, Role role,
                                  std::optional<qint64> durationMs = std::nullopt,
                                  std::optional<RequestIds> ids = std::nullopt);
  QCoro::Task<QString> upload(QByteArray data, QString contentType, Role role,
                              std::optional<qint64> durationMs = std::nullopt,
                              std::optional<RequestIds> ids = std::nullopt);

  QCoro::Task<void> putFile(QString filePath, QUrl uploadURL, QString contentType);
  QCoro::Task<void> putBytes(QByteArray data, QUrl uploadURL, QString contentType);

  QCoro::Task<V2CreateBookmarkResponseDTO> createMediaBookmark(
      BookmarkDescriptor descriptor, QString primaryMediaId,
      std::optional<QString> clientRequestId = std::nullopt);
  QCoro::Task<void> deleteMedia(QString mediaObjectId);

  static QString rawValue(Role role);
  static std::optional<Role> roleFromRawValue(const QString& raw);
  // Whether bytes may be sent to `url` in the current backend mode.
  bool isAllowedUploadURL(const QUrl& url) const;
  // The longest a transfer of `size` bytes may take as a whole.
  static qint64 transferDeadlineSeconds(qint64 size);

 private:
  struct Source;
  QCoro::Task<QString> uploadFrom(Source source, QString contentType, Role role,
                                  std::optional<qint64> durationMs, std::optional<RequestIds> ids);
  QCoro::Task<void> put(Source source, QUrl uploadURL, QString contentType);

  V2ProductionAPIClient& client_;
};

}  // namespace mivo
