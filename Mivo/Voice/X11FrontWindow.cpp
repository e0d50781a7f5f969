/*
 * Asks the X server which window is active, reads that window's class, and sends the window
 * manager requests about it. Each public function fetches the connection anew and gives up with
 * false or nullopt when there is none. The window is also looked up on each call, because focus
 * can change in between. The requests share sendToRoot, which refuses a zero window or a missing
 * atom.
 */
#include "Voice/X11FrontWindow.hpp"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mivo::x11 {

namespace {

// xcb hands out replies allocated with malloc, which the caller must release with free, not
// delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* connection() {
  // The interface is null when Qt runs on another platform. The connection belongs to Qt and must
  // not be closed here.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c) {
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  return screens.rem ? screens.data->root : 0;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE here means
  // that the request failed.
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  if (!reply) return XCB_ATOM_NONE;
  return reply->atom;
}

xcb_window_t activeWindow(xcb_connection_t* c) {
  const xcb_window_t root = rootOf(c);
  const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
  if (!root || active == XCB_ATOM_NONE) return 0;
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
  // One 32-bit unit was asked for, so an unset property shows up as a length below 4. The value
  // itself may be 0 when no window is active.
  if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                std::uint32_t d1 = 0, std::uint32_t d2 = 0) {
  const xcb_window_t root = rootOf(c);
  if (!root || !window || type == XCB_ATOM_NONE) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = d0;
  event.data.data32[1] = d1;
  event.data.data32[2] = d2;
  event.data.data32[3] = 1;  // a normal application's request
  // The event goes to the root window with the substructure masks, which is how it reaches the
  // window manager; event.window names the window meant. True only says that the request was sent,
  // not that it was carried out.
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
  return true;
}

}  // namespace

bool available() { return connection() != nullptr; }

std::optional<QString> frontApplicationName() {
  xcb_connection_t* c = connection();
  if (!c) return std::nullopt;
  const xcb_window_t window = activeWindow(c);
  if (!window) return std::nullopt;
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
  if (!reply) return std::nullopt;
  const int length = xcb_get_property_value_length(reply.get());
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  // WM_CLASS is the instance name and the class name, each ending in a NUL; the class is shown.
  const QList<QByteArray> parts = QByteArray(bytes, length).split('\0');
  // The bytes "files\0Files\0" split into "files", "Files" and an empty part, so "Files" is
  // returned. With no class name the instance name stands in.
  QString name = QString::fromUtf8(parts.size() > 1 && !parts[1].isEmpty() ? parts[1] : parts.value(0));
  if (name.isEmpty()) return std::nullopt;
  return name;
}

bool minimizeFrontWindow() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  constexpr std::uint32_t kIconicState = 3;
  return sendToRoot(c, activeWindow(c), atom(c, "WM_CHANGE_STATE"), kIconicState);
}

bool toggleMaximizeFrontWindow() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  constexpr std::uint32_t kToggle = 2;
  // Both axes go in one message, so the window manager gets a single request rather than two half
  // changes.
  return sendToRoot(c, activeWindow(c), atom(c, "_NET_WM_STATE"), kToggle,
                    atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ"));
}

}  // namespace mivo::x11
