/*
 * Awaits a picture from the grabber, encodes it as PNG in memory and writes it under a fresh UUID
 * name. Encoding comes first, so a picture that cannot be encoded leaves no file. Errors of the
 * grabber pass through unchanged, while folder and file failures carry the system's text. This
 * object must outlive the returned task, which uses `folder_` after the wait.
 */
#include "Capture/ScreenCapture.hpp"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

namespace mivo {

namespace {

// Only contentUnavailable shows `message`; the other kinds have fixed texts.
QString describe(ScreenCaptureError::Kind kind, const QString& message) {
  using Kind = ScreenCaptureError::Kind;
  switch (kind) {
    case Kind::contentUnavailable:
      return QStringLiteral("The screen could not be read: ") + message;
    case Kind::notPermitted:
      return QStringLiteral(
          "Allow screen sharing for Mivo in the desktop's privacy settings, then try again.");
    case Kind::noDisplay:
      return QStringLiteral("No display was available to capture.");
    case Kind::noFrontmostWindow:
      return QStringLiteral("There was no window in front to capture.");
    case Kind::encodingFailed:
      return QStringLiteral("The screenshot could not be encoded.");
  }
  return message;
}

// QTemporaryDir replaces the six X with a unique ending.
QString screenFolderTemplate(const QString& parent) {
  return QDir(parent.isEmpty() ? QDir::tempPath() : parent).filePath(QStringLiteral("mivo-screen-XXXXXX"));
}

// Thrown when the file cannot be written; its text is the system's.
class ScreenFileError : public ServiceError {
 public:
  using ServiceError::ServiceError;
};

}  // namespace

ScreenCaptureError::ScreenCaptureError(Kind kind, const QString& message)
    : ServiceError(describe(kind, message)), kind_(kind) {}

ScreenCapture::ScreenCapture(ScreenGrabber& grabber, const QString& parentFolder)
    : grabber_(grabber), folder_(screenFolderTemplate(parentFolder)) {}

QCoro::Task<QString> ScreenCapture::captureScreenToTemporaryFile(bool frontmostWindow) {
  const QImage image = co_await grabber_.grab(frontmostWindow);
  QByteArray png;
  {
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty())
      throw ScreenCaptureError(ScreenCaptureError::Kind::encodingFailed);
  }
  // The constructor makes the folder but reports no failure, so it comes to light here.
  if (!folder_.isValid())
    throw ScreenFileError(QStringLiteral("The screenshot folder could not be made: ") +
                          folder_.errorString());
  const QString path =
      QDir(folder_.path())
          .filePath(QStringLiteral("Mivo Screen ") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png"));
  QSaveFile file(path);
  // The order matters: access is narrowed before the first byte is written, and `commit` puts the
  // complete file under its name last. A failed step skips the rest, and without a commit nothing
  // appears at `path`.
  const bool written = file.open(QIODevice::WriteOnly) &&
                       file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                       file.write(png) == png.size() && file.commit();
  if (!written) throw ScreenFileError(file.errorString());
  co_return path;
}

}  // namespace mivo
