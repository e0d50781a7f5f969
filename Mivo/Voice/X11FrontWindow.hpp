// X11FrontWindow: the desktop's active window through the window manager's EWMH properties
// (_NET_ACTIVE_WINDOW) over the application's xcb connection: the application it belongs to
// (its WM_CLASS class), and the requests to minimise it or toggle its maximised state. Nothing
// outside the xcb platform. Main thread.
#pragma once

#include <QString>
#include <optional>

namespace mivo::x11 {

bool available();
std::optional<QString> frontApplicationName();
bool minimizeFrontWindow();
bool toggleMaximizeFrontWindow();

}  // namespace mivo::x11
