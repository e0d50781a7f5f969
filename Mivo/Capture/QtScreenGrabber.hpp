// QtScreenGrabber: a picture through Qt's screens. The whole screen is the one under the mouse
// pointer (the primary screen when none holds it). The front window is found in the X server's
// window list (the window manager's stacking list, else the root's mapped children), by owner
// process and size (ScreenCaptureChoice.hpp), and grabbed alone. Without an X server a window
// cannot be chosen (noFrontmostWindow). Main thread.
#pragma once

#include "Capture/ScreenCapture.hpp"

namespace mivo {

class QtScreenGrabber : public ScreenGrabber {
 public:
  QCoro::Task<QImage> grab(bool frontmostWindow) override;
};

}  // namespace mivo
