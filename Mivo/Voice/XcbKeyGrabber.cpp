/*
 * Registers passive grabs for each chord and turns the key events that follow into pressed and
 * pushToTalkReleased signals. grab and ungrab keep grabbed_ in step with the server, and the event
 * filter hands root-window key events to handlePress and handleRelease. Those two share downKeys_,
 * which tells repeats, and the push-to-talk state, which outlives a single event. The keyboard
 * table is loaded in the constructor before any chord can be resolved. Without a connection every
 * grab is refused.
 */
#include "Voice/XcbKeyGrabber.hpp"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace mivo {

namespace {

constexpr unsigned kKeysymO = 0x6f;
constexpr unsigned kKeysymF = 0x66;
constexpr unsigned kKeysymA = 0x61;
constexpr unsigned kKeysymSpace = 0x20;
constexpr unsigned kKeysymEscape = 0xff1b;
// Shift_L, Shift_R, Meta_L, Meta_R, Alt_L, Alt_R.
constexpr unsigned kChordModifierKeysyms[] = {0xffe1, 0xffe2, 0xffe7, 0xffe8, 0xffe9, 0xffea};
constexpr unsigned short kNumLock = XCB_MOD_MASK_2;
constexpr unsigned short kCapsLock = XCB_MOD_MASK_LOCK;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

XcbKeyGrabber::XcbKeyGrabber(QObject* parent) : GlobalKeyGrabber(parent) {
  spaceRelease_.setSingleShot(true);
  spaceRelease_.setInterval(30);
  connect(&spaceRelease_, &QTimer::timeout, this, [this] {
    // ungrab can end push-to-talk while the timer is still pending; this check keeps the release
    // from being signalled twice.
    if (!pushToTalkDown_) return;
    pushToTalkDown_ = false;
    Q_EMIT pushToTalkReleased();
  });
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  connection_ = x11->connection();
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  if (!screens.rem) {
    // Cleared again so that isAvailable and grab report failure and the destructor does not undo a
    // setup that never happened.
    connection_ = nullptr;
    return;
  }
  root_ = screens.data->root;
  loadKeyboardMapping();
  qGuiApp->installNativeEventFilter(this);
}

XcbKeyGrabber::~XcbKeyGrabber() {
  if (!connection_) return;
  if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
  // Walks a copy, because ungrab erases from grabbed_ and would invalidate the iterator. If
  // push-to-talk is still held, this also emits its release.
  for (HotKey key : std::set<HotKey>(grabbed_)) ungrab(key);
}

void XcbKeyGrabber::loadKeyboardMapping() {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  firstKeycode_ = setup->min_keycode;
  // X11 keycodes lie between 8 and 255, so the count is at most 248 and fits in eight bits.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, firstKeycode_, count), nullptr));
  // On failure the table stays empty, keycodesOf finds nothing, and grab returns false.
  if (!reply) return;
  keysymsPerKeycode_ = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
}

std::vector<unsigned char> XcbKeyGrabber::keycodesOf(unsigned keysym) const {
  std::vector<unsigned char> codes;
  if (keysymsPerKeycode_ <= 0) return codes;
  for (std::size_t i = 0; i < keysyms_.size(); ++i) {
    if (keysyms_[i] != keysym) continue;
    // The table holds keysymsPerKeycode_ entries for each keycode in turn. With a first keycode of
    // 8 and 7 entries each, index 217 belongs to 8 + 217 / 7 = 39.
    const auto code =
        static_cast<unsigned char>(firstKeycode_ + i / static_cast<std::size_t>(keysymsPerKeycode_));
    // Entries of one keycode are adjacent, so comparing with the last code is enough to drop
    // duplicates from its columns.
    if (codes.empty() || codes.back() != code) codes.push_back(code);
  }
  return codes;
}

XcbKeyGrabber::Chord XcbKeyGrabber::chordOf(HotKey key) const {
  const auto quick = static_cast<unsigned short>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
  switch (key) {
    case HotKey::quickSave:
      return {keycodesOf(kKeysymO), quick};
    case HotKey::quickSearch:
      return {keycodesOf(kKeysymF), quick};
    case HotKey::askMivo:
      return {keycodesOf(kKeysymA), quick};
    case HotKey::pushToTalk:
      return {keycodesOf(kKeysymSpace), static_cast<unsigned short>(XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT)};
    case HotKey::escape:
      // Plain Escape only: a grab of it with any modifier is refused whenever another client
      // holds one of its chords (a desktop's Alt+Escape or Super+Escape).
      return {keycodesOf(kKeysymEscape), 0};
  }
  return {};
}

// A passive grab matches the modifier state exactly, so each lock state needs its own grab.
// Control+Shift is 0x05 and gives 0x05 and 0x15; Escape gives 0x00, 0x10, 0x02 and 0x12.
std::vector<unsigned short> XcbKeyGrabber::masksOf(HotKey key) const {
  const unsigned short modifiers = chordOf(key).modifiers;
  std::vector<unsigned short> masks{modifiers, static_cast<unsigned short>(modifiers | kNumLock)};
  // Caps Lock changes nothing for Escape.
  if (key == HotKey::escape) {
    masks.push_back(static_cast<unsigned short>(modifiers | kCapsLock));
    masks.push_back(static_cast<unsigned short>(modifiers | kCapsLock | kNumLock));
  }
  return masks;
}

bool XcbKeyGrabber::grab(HotKey key) {
  if (!connection_) return false;
  if (grabbed_.count(key)) return true;
  const Chord chord = chordOf(key);
  if (chord.keycodes.empty()) return false;
  const std::vector<unsigned short> masks = masksOf(key);
  bool ok = true;
  for (unsigned char code : chord.keycodes) {
    for (unsigned short mask : masks) {
      // The checked form waits for the server's verdict, which is the only way to learn that
      // another client already holds this key and mask.
      Reply<xcb_generic_error_t> error(xcb_request_check(
          connection_,
          xcb_grab_key_checked(connection_, 0, root_, mask, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
      if (error) ok = false;
    }
  }
  if (!ok) {
    // A chord is held completely or not at all. Ungrabbing combinations that were refused is
    // harmless, since it affects only this client's own grabs.
    for (unsigned char code : chord.keycodes)
      for (unsigned short mask : masks) xcb_ungrab_key(connection_, code, root_, mask);
    xcb_flush(connection_);
    return false;
  }
  grabbed_.insert(key);
  xcb_flush(connection_);
  return true;
}

void XcbKeyGrabber::ungrab(HotKey key) {
  // The erase doubles as the test for a held key, so a second ungrab does nothing.
  if (!connection_ || !grabbed_.erase(key)) return;
  const Chord chord = chordOf(key);
  for (unsigned char code : chord.keycodes)
    for (unsigned short mask : masksOf(key)) xcb_ungrab_key(connection_, code, root_, mask);
  // A round trip: the key is free for others once this returns.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  // With the grab gone the key's release may never reach the filter, so the listener is told here.
  if (key == HotKey::pushToTalk && pushToTalkDown_) {
    pushToTalkDown_ = false;
    Q_EMIT pushToTalkReleased();
  }
}

bool XcbKeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !message) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks an event sent by a client and is not part of the type.
  const auto type = static_cast<std::uint8_t>(event->response_type & ~0x80);
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
  // Grabbed keys are reported on the root window; the application's own keys are left alone.
  if (key->event != root_) return false;
  if (type == XCB_KEY_PRESS)
    handlePress(key->detail, key->state);
  else
    handleRelease(key->detail);
  return true;
}

void XcbKeyGrabber::handlePress(unsigned char keycode, unsigned short state) {
  const bool repeat = !downKeys_.insert(keycode).second;
  // Drops Num Lock and the pointer button bits above the low byte: 0x115 becomes 0x05, which is
  // Control+Shift. Caps Lock stays in, so 0x07 does not match.
  const auto modifiers = static_cast<unsigned short>(state & ~kNumLock & 0xff);
  for (HotKey hotKey : grabbed_) {
    const Chord chord = chordOf(hotKey);
    bool matches = false;
    for (unsigned char code : chord.keycodes) matches = matches || code == keycode;
    if (!matches) continue;
    const auto wanted =
        hotKey == HotKey::escape ? static_cast<unsigned short>(modifiers & ~kCapsLock) : modifiers;
    if (wanted != chord.modifiers) continue;
    if (hotKey == HotKey::pushToTalk) {
      if (pushToTalkDown_) {  // a repeat, or a second press inside the chord
        // Cancels the release begun by the preceding Space event, so a held chord survives
        // auto-repeat as one long press.
        spaceRelease_.stop();
        return;
      }
      pushToTalkDown_ = true;
      // Modifiers from both sides are included, because the state bits do not say whether the left
      // or the right key is down.
      pushToTalkEnders_ = {chord.keycodes.begin(), chord.keycodes.end()};
      for (unsigned sym : kChordModifierKeysyms)
        for (unsigned char code : keycodesOf(sym)) pushToTalkEnders_.insert(code);
    }
    Q_EMIT pressed(hotKey, repeat);
    return;
  }
}

// Letting go of a modifier ends push-to-talk at once, whereas Space only starts the 30 ms timer.
// If a press follows in time, handlePress stops the timer; otherwise the timer emits the release.
void XcbKeyGrabber::handleRelease(unsigned char keycode) {
  downKeys_.erase(keycode);
  if (!pushToTalkDown_ || !pushToTalkEnders_.count(keycode)) return;
  const std::vector<unsigned char> space = chordOf(HotKey::pushToTalk).keycodes;
  if (std::find(space.begin(), space.end(), keycode) != space.end()) {
    spaceRelease_.start();
    return;
  }
  // When Space and then Shift go up within 30 ms, the signal is sent here and the pending timer
  // must not act on a later press.
  spaceRelease_.stop();
  pushToTalkDown_ = false;
  Q_EMIT pushToTalkReleased();
}

}  // namespace mivo
