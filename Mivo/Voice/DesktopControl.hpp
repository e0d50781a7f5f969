// DesktopControl: the few things voice commands may do to the desktop: start an installed
// application by name, open a web address, switch the light or dark appearance, minimise or
// maximise the front window, toggle media playback, and tell which application is in front.
// Each action answers whether it worked; none takes a path, an option or a shell text from its
// caller. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUrl>
#include <optional>

namespace mivo {

class DesktopControl {
 public:
  enum class WindowAction { minimize, zoom };
  virtual ~DesktopControl() = default;

  // An installed application whose desktop entry's name or id matches `name` (any case).
  virtual QCoro::Task<bool> openApplication(QString name) = 0;
  // http and https only.
  virtual QCoro::Task<bool> openURL(QUrl url) = 0;
  virtual QCoro::Task<bool> toggleDarkMode() = 0;
  virtual QCoro::Task<bool> changeFrontWindow(WindowAction action) = 0;
  virtual QCoro::Task<bool> togglePlayback() = 0;
  virtual std::optional<QString> frontmostApplication() const = 0;
};

}  // namespace mivo
