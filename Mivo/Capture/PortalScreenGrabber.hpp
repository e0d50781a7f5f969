// PortalScreenGrabber: a picture through the desktop portal's Screenshot interface on the session
// bus (org.freedesktop.portal.Desktop), the one road to the screen on Wayland. The whole screen is
// taken without asking; a window is chosen by the user in the portal's own dialog, since the
// portal offers no way to name the front window. The portal answers on a request object; an
// answer that never comes ends the wait after `answerTimeout`. The portal's own file is read and
// left where the portal put it. Its destruction ends a grab under way first: the portal's request
// is closed and the grab throws ServiceClosed before the destructor returns. Main thread.
#pragma once

#include <QDBusConnection>
#include <chrono>

#include "Capture/ScreenCapture.hpp"
#include "Data/OutsideWaits.hpp"

namespace mivo {

class PortalScreenGrabber : public ScreenGrabber {
 public:
  static constexpr const char* kService = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.Screenshot";

  explicit PortalScreenGrabber(QDBusConnection bus = QDBusConnection::sessionBus(),
                               std::chrono::milliseconds answerTimeout = std::chrono::minutes(2));
  PortalScreenGrabber(const PortalScreenGrabber&) = delete;
  PortalScreenGrabber& operator=(const PortalScreenGrabber&) = delete;
  ~PortalScreenGrabber() override;

  // Whether the bus has the portal, running or ready to start.
  static bool isPresent(const QDBusConnection& bus);

  QCoro::Task<QImage> grab(bool frontmostWindow) override;

 private:
  QDBusConnection bus_;
  std::chrono::milliseconds answerTimeout_;
  OutsideWaits calls_;  // the bus calls and the answers under way
};

}  // namespace mivo
