// CaptureService: turns dropped or chosen files, web links, texts and raw image data into saves.
// At most 10 items (duplicates removed), files of at most 25 MB each and together; web links are
// saved as links, files uploaded as media saves with their MIME type (QMimeDatabase) and, for
// audio, their playing time. Links and files go one after the other; the first failure ends the
// run, what was saved stays. Progress, success and failure are told in `message` (and
// `messageIsError`). Raw image data is written to "Mivo Drop <uuid>.<ext>" files in the temporary
// folder, named by its magic bytes (TIFF stays TIFF), and removed afterwards. Screen captures are
// saved the same way. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QThreadPool;

namespace mivo {

class ScreenCapture;
class UserDefaults;

inline constexpr qint64 kCaptureMaxBytes = qint64(25) * 1024 * 1024;
inline constexpr int kCaptureMaxItems = 10;
inline constexpr const char* kCaptureDestinationKey = "menubar.capture.destination";

// "png", "jpg", "gif", "heic" or "tiff" by the data's first bytes; "png" for anything else.
QString imageFileExtension(const QByteArray& data);

class CaptureService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
  Q_PROPERTY(QString message READ messageText NOTIFY changed)
  Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)

 public:
  using SaveLink = std::function<QCoro::Task<QString>(QString url)>;
  using Upload = std::function<QCoro::Task<QString>(QByteArray data, QString fileName, QString mimeType,
                                                    std::optional<qint64> durationMs)>;
  // The playing time of a media file in milliseconds (blocking; run on the pool).
  using Duration = std::function<std::optional<qint64>(const QString& path)>;
  struct Dependencies {
    SaveLink saveLink;
    Upload upload;
    Duration duration;
    QThreadPool& pool;
    UserDefaults& defaults;
    QString temporaryFolder;           // the system's when empty
    ScreenCapture* screens = nullptr;  // none: screen captures are refused
  };

  explicit CaptureService(Dependencies dependencies, QObject* parent = nullptr);

  bool isSaving() const { return isSaving_; }
  const std::optional<QString>& message() const { return message_; }
  QString messageText() const { return message_.value_or(QString()); }
  bool messageIsError() const { return messageIsError_; }
  // Where captures go; only "bookmarks" exists, stored under "menubar.capture.destination".
  QString destination() const;
  void setDestination(const QString& destination);
  void setMessage(std::optional<QString> message, bool isError);

  QCoro::Task<void> capture(QList<QUrl> urls);
  QCoro::Task<void> captureText(QStringList texts);
  QCoro::Task<void> captureImageData(QList<QByteArray> images);
  // Takes a picture of the screen under the pointer (or of the front window) and saves it like a
  // dropped file; the picture's file is removed afterwards, whatever the save did. Nothing happens
  // while another capture runs; a failed picture is told in `message` as an error.
  QCoro::Task<void> saveScreenCapture(bool frontmostWindow);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> run(QList<QUrl> webLinks, QStringList files);

  Dependencies deps_;
  bool isSaving_ = false;
  std::optional<QString> message_;
  bool messageIsError_ = false;
};

}  // namespace mivo
