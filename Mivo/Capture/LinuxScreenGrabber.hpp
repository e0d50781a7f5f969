// LinuxScreenGrabber: the grabber of this desktop. Under X11 Qt's screens and the X server's window
// list serve; elsewhere (Wayland) the desktop portal does when the session bus has it, else Qt's
// screens are tried. Main thread.
#pragma once

#include "Capture/PortalScreenGrabber.hpp"
#include "Capture/QtScreenGrabber.hpp"

namespace mivo {

class LinuxScreenGrabber : public ScreenGrabber {
 public:
  QCoro::Task<QImage> grab(bool frontmostWindow) override;

 private:
  PortalScreenGrabber portal_;
  QtScreenGrabber screens_;
};

}  // namespace mivo
