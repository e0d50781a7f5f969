#include "Capture/X11ClipboardText.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace mivo {
namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

class Session {
 public:
  Session(xcb_connection_t* connection, Clock::time_point deadline)
      : connection_(connection), deadline_(deadline) {}

  xcb_atom_t atom(const char* name) {
    const auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(qstrlen(name)), name);
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
  }

  // The next event for which `wanted` holds, freed by the caller; none once the deadline passed.
  template <class Wanted>
  Reply<xcb_generic_event_t> waitFor(Wanted wanted) {
    while (true) {
      while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
        if (wanted(*event)) return event;
      }
      if (xcb_connection_has_error(connection_)) return nullptr;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  // The property's type and length, none of its content.
  Reply<xcb_get_property_reply_t> peek(xcb_window_t window, xcb_atom_t property) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
  }

  // At most `bytes` of the property's content (rounded up to whole words); `remove`: the property
  // is deleted once read whole.
  Reply<xcb_get_property_reply_t> take(xcb_window_t window, xcb_atom_t property, qsizetype bytes,
                                       bool remove = true) {
    const auto words = static_cast<uint32_t>((bytes + 3) / 4);
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, remove ? 1 : 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
        nullptr));
  }

  xcb_connection_t* connection() const { return connection_; }

 private:
  xcb_connection_t* connection_;
  Clock::time_point deadline_;
};

QByteArray valueOf(xcb_get_property_reply_t* reply) {
  const int length = xcb_get_property_value_length(reply);
  return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
}

struct Transfer {
  ClipboardTextRead::Kind kind;
  QByteArray bytes;
};

// The pieces of an incremental answer, until an empty piece ends it or they pass the bound.
Transfer readIncrementally(Session& session, xcb_window_t window, xcb_atom_t property,
                           qsizetype maximumBytes) {
  using Kind = ClipboardTextRead::Kind;
  QByteArray bytes;
  // Deleting the announcement asks the owner for the first piece.
  xcb_delete_property(session.connection(), window, property);
  xcb_flush(session.connection());
  while (true) {
    const Reply<xcb_generic_event_t> event = session.waitFor([&](const xcb_generic_event_t& e) {
      if ((e.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
      const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
      return notify.window == window && notify.atom == property && notify.state == XCB_PROPERTY_NEW_VALUE;
    });
    if (!event) return {Kind::failed, {}};
    const Reply<xcb_get_property_reply_t> piece =
        session.take(window, property, maximumBytes - bytes.size() + 1);
    if (!piece) return {Kind::failed, {}};
    if (piece->bytes_after > 0) return {Kind::tooLong, {}};
    const QByteArray value = valueOf(piece.get());
    if (value.isEmpty()) return {Kind::text, bytes};
    bytes += value;
    if (bytes.size() > maximumBytes) return {Kind::tooLong, {}};
  }
}

// The answer of the owner for `target`; none when it refused that form.
std::optional<Transfer> convert(Session& session, xcb_window_t window, xcb_atom_t selection,
                                xcb_atom_t target, xcb_atom_t property, xcb_atom_t incremental,
                                qsizetype maximumBytes) {
  using Kind = ClipboardTextRead::Kind;
  xcb_convert_selection(session.connection(), window, selection, target, property, XCB_CURRENT_TIME);
  xcb_flush(session.connection());
  const Reply<xcb_generic_event_t> event = session.waitFor([&](const xcb_generic_event_t& e) {
    if ((e.response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
    return notify.requestor == window && notify.selection == selection && notify.target == target;
  });
  if (!event) return Transfer{Kind::failed, {}};
  const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(*event);
  if (notify.property == XCB_ATOM_NONE) return std::nullopt;
  const Reply<xcb_get_property_reply_t> size = session.peek(window, property);
  if (!size || size->type == XCB_ATOM_NONE) return std::nullopt;
  if (size->type == incremental) {
    // The announcement holds a lower bound of the whole answer's size.
    const Reply<xcb_get_property_reply_t> announced = session.take(window, property, 4, false);
    if (!announced) return Transfer{Kind::failed, {}};
    const QByteArray value = valueOf(announced.get());
    uint32_t lowerBound = 0;
    if (value.size() == sizeof lowerBound) std::memcpy(&lowerBound, value.constData(), sizeof lowerBound);
    if (lowerBound > uint64_t(maximumBytes)) return Transfer{Kind::tooLong, {}};
    return readIncrementally(session, window, property, maximumBytes);
  }
  if (qsizetype(size->bytes_after) > maximumBytes) {
    xcb_delete_property(session.connection(), window, property);
    xcb_flush(session.connection());
    return Transfer{Kind::tooLong, {}};
  }
  const Reply<xcb_get_property_reply_t> whole = session.take(window, property, qsizetype(size->bytes_after));
  if (!whole) return Transfer{Kind::failed, {}};
  return Transfer{Kind::text, valueOf(whole.get())};
}

}  // namespace

ClipboardTextRead readX11ClipboardText(qsizetype maximumBytes, std::chrono::milliseconds timeLimit) {
  using Kind = ClipboardTextRead::Kind;
  int screenNumber = 0;
  const std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(xcb_connect(nullptr, &screenNumber));
  if (!connection || xcb_connection_has_error(connection.get())) return {Kind::failed, {}};
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return {Kind::failed, {}};

  Session session(connection.get(), Clock::now() + timeLimit);
  const xcb_window_t window = xcb_generate_id(connection.get());
  const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);
  const xcb_atom_t selection = session.atom("CLIPBOARD");
  const xcb_atom_t property = session.atom("MIVO_CLIPBOARD_TEXT");
  const xcb_atom_t incremental = session.atom("INCR");
  struct Form {
    xcb_atom_t target;
    bool utf8;
  };
  const Form forms[] = {{session.atom("UTF8_STRING"), true},
                        {session.atom("text/plain;charset=utf-8"), true},
                        {XCB_ATOM_STRING, false}};
  if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE) return {Kind::failed, {}};
  const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr));
  if (!owner) return {Kind::failed, {}};
  if (owner->owner == XCB_WINDOW_NONE) return {Kind::noText, {}};
  for (const Form& form : forms) {
    if (form.target == XCB_ATOM_NONE) continue;
    const std::optional<Transfer> transfer =
        convert(session, window, selection, form.target, property, incremental, maximumBytes);
    if (!transfer) continue;
    if (transfer->kind != Kind::text) return {transfer->kind, {}};
    return {Kind::text,
            form.utf8 ? QString::fromUtf8(transfer->bytes) : QString::fromLatin1(transfer->bytes)};
  }
  return {Kind::noText, {}};
}

}  // namespace mivo
