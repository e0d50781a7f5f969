/*
 * Funnels texts, raw images and screen pictures into capture(), which takes URLs, and from there
 * through run() to the saveLink and upload functions it was given. Texts are parsed to web URLs;
 * images and pictures become temporary files whose local URLs are passed on, and the method that
 * awaited capture() deletes them afterwards. isSaving_ admits one run at a time. run() reports
 * failures by throwing and capture() turns them into the message, so a run that ServiceClosed does
 * not cut short ends with isSaving_ false and a final text.
 */
#include "Capture/CaptureService.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QUuid>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Capture/ScreenCapture.hpp"
#include "Data/CountText.hpp"
#include "Data/OffMain.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

const QString kBookmarks = QStringLiteral("bookmarks");

// The capture's own failures; their texts are what the user sees.
class CaptureError : public ServiceError {
 public:
  using ServiceError::ServiceError;
};

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

QString imageFileExtension(const QByteArray& data) {
  const auto starts = [&data](std::initializer_list<unsigned char> bytes) {
    if (data.size() < static_cast<qsizetype>(bytes.size())) return false;
    qsizetype i = 0;
    for (const unsigned char b : bytes)
      if (static_cast<unsigned char>(data[i++]) != b) return false;
    return true;
  };
  if (starts({0x89, 0x50, 0x4E, 0x47})) return QStringLiteral("png");
  if (starts({0xFF, 0xD8, 0xFF})) return QStringLiteral("jpg");
  if (starts({0x47, 0x49, 0x46, 0x38})) return QStringLiteral("gif");
  // TIFF in either byte order is kept as TIFF, not relabelled as another format.
  if (starts({0x49, 0x49, 0x2A, 0x00}) || starts({0x4D, 0x4D, 0x00, 0x2A})) return QStringLiteral("tiff");
  // The box type of an ISO media file follows a four-byte size, so bytes 4 to 11 are examined:
  // "ftypheic" there gives "heic". Twelve bytes are the least that hold both.
  if (data.size() >= 12) {
    const QByteArray box = data.mid(4, 8);
    const bool ascii =
        std::all_of(box.begin(), box.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && box.contains("ftyp")) return QStringLiteral("heic");
  }
  return QStringLiteral("png");
}

CaptureService::CaptureService(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {}

QString CaptureService::destination() const { return kBookmarks; }

void CaptureService::setDestination(const QString& destination) {
  if (destination != kBookmarks) return;
  deps_.defaults.setString(QString::fromLatin1(kCaptureDestinationKey), destination);
  setMessage(std::nullopt, false);
}

// changed() is the notify signal of isSaving too, so capture() sets isSaving_ first and lets this
// one emission publish both.
void CaptureService::setMessage(std::optional<QString> message, bool isError) {
  message_ = std::move(message);
  messageIsError_ = isError;
  Q_EMIT changed();
}

// Each text must be a link as a whole; a sentence that merely contains one is turned down. Texts
// that are not links are skipped silently as long as one is; with none, the error is shown.
QCoro::Task<void> CaptureService::captureText(QStringList texts) {
  QList<QUrl> urls;
  for (const QString& text : texts) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) urls << url;
  }
  if (urls.isEmpty()) {
    setMessage(QStringLiteral("Bookmarks accepts files, images, and web links."), true);
    co_return;
  }
  co_await capture(std::move(urls));
}

QCoro::Task<void> CaptureService::captureImageData(QList<QByteArray> images) {
  // Surplus images are cut off here, where capture() would refuse the lot: of 12 images the first
  // 10 go on.
  if (images.size() > kCaptureMaxItems) images = images.mid(0, kCaptureMaxItems);
  if (images.isEmpty()) co_return;
  qint64 total = 0;
  for (const QByteArray& image : images) total += image.size();
  // Checked before a byte is written: three images of 10 MB each make 30 MB, and no file is
  // created.
  if (total > kCaptureMaxBytes) {
    setMessage(QStringLiteral("Files can total up to 25 MB per upload."), true);
    co_return;
  }
  const QDir folder(deps_.temporaryFolder.isEmpty() ? QDir::tempPath() : deps_.temporaryFolder);
  QStringList written;
  QList<QUrl> urls;
  const auto removeWritten = [&written] {
    for (const QString& path : written) QFile::remove(path);
  };
  for (const QByteArray& image : images) {
    const QString path =
        folder.filePath(QStringLiteral("Mivo Drop ") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                        QLatin1Char('.') + imageFileExtension(image));
    QSaveFile file(path);
    // QSaveFile puts the file at its path only on commit, so a failure here leaves just the
    // earlier images' files to remove.
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit()) {
      setMessage(file.errorString(), true);
      removeWritten();
      co_return;
    }
    written << path;
    urls << QUrl::fromLocalFile(path);
  }
  // The files must stay until the await ends, because run() opens them one by one between uploads.
  // removeWritten touches only locals, so it also works when capture() stopped on ServiceClosed.
  co_await capture(std::move(urls));
  removeWritten();
}

QCoro::Task<void> CaptureService::saveScreenCapture(bool frontmostWindow) {
  // Asked before the picture is taken; capture() asks again, since another run may have begun
  // meanwhile, and then the picture is just deleted.
  if (isSaving_) co_return;
  if (!deps_.screens) {
    setMessage(QStringLiteral("Screen capture is not available here."), true);
    co_return;
  }
  QString path;
  try {
    path = co_await whileAlive(this, deps_.screens->captureScreenToTemporaryFile(frontmostWindow));
  } catch (const ServiceClosed&) {
    co_return;
  } catch (...) {
    setMessage(localizedDescription(std::current_exception()), true);
    co_return;
  }
  QList<QUrl> urls{QUrl::fromLocalFile(path)};
  co_await capture(std::move(urls));
  QFile::remove(path);
}

QCoro::Task<void> CaptureService::capture(QList<QUrl> urls) {
  if (isSaving_) co_return;
  QList<QUrl> unique;
  for (const QUrl& url : urls)
    if (!unique.contains(url)) unique << url;
  if (unique.isEmpty()) co_return;
  // The limit counts what is left after duplicates: 12 URLs with 3 repeats make 9 and pass.
  if (unique.size() > kCaptureMaxItems) {
    setMessage(QStringLiteral("Add up to 10 items at a time."), true);
    co_return;
  }
  // No await lies between the check above and this line, so on the main thread a second call
  // cannot slip in.
  isSaving_ = true;
  setMessage(QStringLiteral("Adding to Bookmarks\u2026"), false);
  QList<QUrl> webLinks;
  QStringList files;
  for (const QUrl& url : unique) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
      webLinks << url;
    else if (url.isLocalFile())
      files << url.toLocalFile();
  }
  std::optional<QString> failure;
  int saved = 0;
  try {
    co_await run(webLinks, files);
    saved = static_cast<int>(webLinks.size() + files.size());
  } catch (const ServiceClosed&) {
    // The service may be gone by now, so no member is touched on this way out.
    co_return;
  } catch (...) {
    failure = localizedDescription(std::current_exception());
  }
  isSaving_ = false;
  if (failure)
    setMessage(failure, true);
  else
    setMessage(saved == 1 ? QStringLiteral("Added to Bookmarks")
                          : QStringLiteral("Added %1 items to Bookmarks").arg(countText(saved)),
               false);
}

QCoro::Task<void> CaptureService::run(QList<QUrl> webLinks, QStringList files) {
  // Every file is checked before anything is saved.
  qint64 total = 0;
  for (const QString& path : files) {
    const QFileInfo info(path);
    if (!info.isFile()) throw CaptureError(fileName(path) + QStringLiteral(" is not a supported file."));
    if (info.size() > kCaptureMaxBytes)
      throw CaptureError(fileName(path) + QStringLiteral(" is larger than 25 MB."));
    total += info.size();
  }
  if (total > kCaptureMaxBytes) throw CaptureError(QStringLiteral("Files can total up to 25 MB per upload."));
  if (webLinks.isEmpty() && files.isEmpty())
    throw CaptureError(QStringLiteral("Drop files, images, or web links here."));
  for (const QUrl& link : webLinks)
    co_await whileAlive(this, deps_.saveLink(link.toString(QUrl::FullyEncoded)));
  const QMimeDatabase mimes;
  for (const QString& path : files) {
    QFile file(path);
    // Looked at again because saving the links and earlier files took time, in which this one may
    // have vanished.
    if (!QFileInfo(path).isFile())
      throw CaptureError(fileName(path) + QStringLiteral(" is not a supported file."));
    if (!file.open(QIODevice::ReadOnly))
      throw CaptureError(QStringLiteral("%1 could not be read: %2").arg(fileName(path), file.errorString()));
    // Read at most one byte past the limit: a file that grew since the check is refused.
    QByteArray bytes = file.read(kCaptureMaxBytes + 1);
    if (bytes.size() > kCaptureMaxBytes)
      throw CaptureError(fileName(path) + QStringLiteral(" is larger than 25 MB."));
    const QString mime = mimes.mimeTypeForFile(path).name();
    std::optional<qint64> duration;
    if (mime.startsWith(QLatin1String("audio/")) && deps_.duration) {
      // The closure carries copies of the reader and the path, so the pool thread does not reach
      // into this object.
      std::function<std::optional<qint64>()> measure = [read = deps_.duration, path] { return read(path); };
      duration = co_await whileAlive(this, offMain(deps_.pool, std::move(measure)));
    }
    QString name = fileName(path);
    co_await whileAlive(this, deps_.upload(std::move(bytes), std::move(name), mime, duration));
  }
}

}  // namespace mivo
