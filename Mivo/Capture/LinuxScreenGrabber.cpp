/*
 * Chooses between the portal and Qt's screens afresh on each grab, and under xcb the session bus
 * is not asked.
 */
#include "Capture/LinuxScreenGrabber.hpp"

#include <QGuiApplication>

namespace mivo {

QCoro::Task<QImage> LinuxScreenGrabber::grab(bool frontmostWindow) {
  const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  if (!x11 && PortalScreenGrabber::isPresent(QDBusConnection::sessionBus()))
    co_return co_await portal_.grab(frontmostWindow);
  co_return co_await screens_.grab(frontmostWindow);
}

}  // namespace mivo
