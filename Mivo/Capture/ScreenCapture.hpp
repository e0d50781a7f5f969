// ScreenCapture: one picture of the screen under the mouse pointer, or of the front window, written
// as a PNG file "Mivo Screen <UUID>.png" (owner-only, 0600) into a private folder (0700) that lives
// as long as this object; the caller owns each file and deletes it when done. The picture itself
// comes from a ScreenGrabber (the desktop portal or Qt's screens, LinuxScreenGrabber.hpp).
// Failures are ScreenCaptureError with the text to show. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include "Data/ServiceError.hpp"

namespace mivo {

class ScreenCaptureError : public ServiceError {
 public:
  enum class Kind { contentUnavailable, notPermitted, noDisplay, noFrontmostWindow, encodingFailed };
  explicit ScreenCaptureError(Kind kind, const QString& message = {});
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Takes one picture; throws ScreenCaptureError.
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  virtual QCoro::Task<QImage> grab(bool frontmostWindow) = 0;
};

class ScreenCapture {
 public:
  // The private folder is made inside `parentFolder` (the system's temporary folder when empty).
  explicit ScreenCapture(ScreenGrabber& grabber, const QString& parentFolder = {});

  // The absolute path of the written PNG file.
  QCoro::Task<QString> captureScreenToTemporaryFile(bool frontmostWindow);
  QString folder() const { return folder_.path(); }

 private:
  ScreenGrabber& grabber_;
  QTemporaryDir folder_;
};

}  // namespace mivo
