/*
 * Takes pictures with QScreen::grabWindow, where id 0 means the whole screen and any other id one
 * X window. For a window, the X server is asked for each candidate's owner, frame and map state,
 * ScreenCaptureChoice picks one, and the screen under its centre grabs it. Each X request waits
 * for its reply, and a failed one counts as missing data. `grab` awaits nothing, so all this
 * blocks the calling thread.
 */
#include "Capture/QtScreenGrabber.hpp"

#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Capture/ScreenCaptureChoice.hpp"

namespace mivo {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, hence `free` as the deleter.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
XcbReply<Reply> ownReply(Reply* reply) {
  return XcbReply<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  // The 1 asks for existing atoms only: a name unknown to the server gives XCB_ATOM_NONE, as a
  // failed request does, and `cardinals` then returns an empty list.
  const auto reply = ownReply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a window property, empty when it is missing.
std::vector<quint32> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                               xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return {};
  // The length is counted in 32-bit units, so at most 4096 values, or 16384 bytes, are read.
  const auto reply = ownReply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
  // A missing property has format 0. One of another type arrives without value bytes, so it ends
  // up empty below.
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
  // The value length is in bytes: 8 bytes make two values.
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

std::optional<qint64> processOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom) {
  const std::vector<quint32> pid = cardinals(connection, window, pidAtom, XCB_ATOM_CARDINAL);
  if (pid.empty()) return std::nullopt;
  return static_cast<qint64>(pid.front());
}

// The X server's top-level windows in stacking order, bottom first, with their owners and frames.
struct WindowList {
  std::vector<CaptureWindow> windows;
  std::optional<qint64> frontProcess;
};

WindowList listWindows(xcb_connection_t* connection, xcb_window_t root) {
  WindowList list;
  const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
  std::vector<quint32> ids =
      cardinals(connection, root, atom(connection, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
  // The fallback also lists the windows bottom first, so the reversal at the end suits both
  // sources.
  if (ids.empty()) {
    const auto tree = ownReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
  }
  for (const quint32 id : ids) {
    // A window may close after it was listed; its replies are then null and it is skipped. Windows
    // with override_redirect, such as menus and tooltips, bypass the window manager and are no
    // candidates.
    const auto attributes = ownReply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
    const auto geometry =
        ownReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!attributes || !geometry || attributes->override_redirect) continue;
    // The geometry's position is relative to the parent, which may be a frame drawn by the window
    // manager. A client at (0, 24) in a frame at (300, 200) really lies at (300, 224), so the
    // origin is translated to the root.
    const auto origin = ownReply(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr));
    const QPoint topLeft = origin ? QPoint(origin->dst_x, origin->dst_y) : QPoint(geometry->x, geometry->y);
    list.windows.push_back(CaptureWindow{id, processOf(connection, id, pidAtom),
                                         QRect(topLeft, QSize(geometry->width, geometry->height)),
                                         attributes->map_state == XCB_MAP_STATE_VIEWABLE});
  }
  // The front application owns the active window; without a window manager, the topmost one.
  const std::vector<quint32> active =
      cardinals(connection, root, atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
  // The active window is 0 when none has the focus; `frontProcess` then stays empty.
  if (!active.empty() && active.front() != 0)
    list.frontProcess = processOf(connection, active.front(), pidAtom);
  // Front to back, so that of two equal windows the upper one wins.
  std::reverse(list.windows.begin(), list.windows.end());
  return list;
}

QImage grabWindow(bool frontmostWindow) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty() || !QGuiApplication::primaryScreen())
    throw ScreenCaptureError(ScreenCaptureError::Kind::noDisplay);
  if (!frontmostWindow) {
    std::vector<QRect> frames;
    // The frames keep the order of `screens`, so the index chosen from them fits both lists.
    for (const QScreen* screen : screens) frames.push_back(screen->geometry());
    const std::optional<int> index = captureScreenIndex(
        frames, QCursor::pos(), static_cast<int>(screens.indexOf(QGuiApplication::primaryScreen())));
    if (!index) throw ScreenCaptureError(ScreenCaptureError::Kind::noDisplay);
    QScreen* screen = screens.at(*index);
    return screen->grabWindow(0).toImage();
  }
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) throw ScreenCaptureError(ScreenCaptureError::Kind::noFrontmostWindow);
  // The connection is Qt's own, borrowed here, and must not be closed.
  xcb_connection_t* connection = x11->connection();
  const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!root) throw ScreenCaptureError(ScreenCaptureError::Kind::noDisplay);
  const WindowList list = listWindows(connection, root->root);
  const std::optional<CaptureWindow> window =
      frontmostCaptureWindow(list.windows, QCoreApplication::applicationPid(), list.frontProcess);
  if (!window) throw ScreenCaptureError(ScreenCaptureError::Kind::noFrontmostWindow);
  QScreen* screen = QGuiApplication::screenAt(window->frame.center());
  // The centre of a window pushed partly off the desktop may lie on no screen.
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(window->id).toImage();
}

}  // namespace

QCoro::Task<QImage> QtScreenGrabber::grab(bool frontmostWindow) {
  QImage image = grabWindow(frontmostWindow);
  if (image.isNull())
    throw ScreenCaptureError(ScreenCaptureError::Kind::contentUnavailable,
                             QStringLiteral("the window system gave no picture."));
  co_return image;
}

}  // namespace mivo
