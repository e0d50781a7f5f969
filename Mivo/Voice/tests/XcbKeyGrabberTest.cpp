// The X11 key grabs on a virtual display, with keys pressed through XTEST by a second client:
// the push-to-talk chord's press and its end on Space or on a modifier let go, the quick keys
// only with exactly their modifiers, Escape only while grabbed, the application's own keys left
// alone, and a chord another client already holds refused.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "Voice/XcbKeyGrabber.hpp"

using namespace mivo;

namespace {

// A second X client that types.
class Keyboard {
 public:
  Keyboard() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    first_ = setup->min_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, first_, static_cast<uint8_t>(setup->max_keycode - first_ + 1)),
        nullptr);
    per_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
  }
  ~Keyboard() { xcb_disconnect(c_); }
  uint8_t code(xcb_keysym_t sym) const {
    for (std::size_t i = 0; i < syms_.size(); ++i)
      if (syms_[i] == sym) return static_cast<uint8_t>(first_ + i / static_cast<std::size_t>(per_));
    return 0;
  }
  void down(xcb_keysym_t sym) { fake(XCB_KEY_PRESS, sym); }
  void up(xcb_keysym_t sym) { fake(XCB_KEY_RELEASE, sym); }
  // Holds this client's own grab of a chord (another application's shortcut).
  bool grab(xcb_keysym_t sym, uint16_t modifiers) {
    auto* error = xcb_request_check(c_, xcb_grab_key_checked(c_, 0, root_, modifiers, code(sym),
                                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return error == nullptr;
  }
  // A window of this client that takes the keyboard focus (another application in front).
  void focusOwnWindow() {
    const xcb_window_t window = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c_, window);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  void fake(uint8_t type, xcb_keysym_t sym) {
    xcb_test_fake_input(c_, type, code(sym), XCB_CURRENT_TIME, root_, 0, 0, 0);
    // A round trip: the server has handled the key before the test grabs or lets go of anything.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  uint8_t first_ = 0;
  int per_ = 1;
  std::vector<xcb_keysym_t> syms_;
};

constexpr xcb_keysym_t kSpace = 0x20, kO = 0x6f, kEscape = 0xff1b, kShift = 0xffe1, kControl = 0xffe3,
                       kAlt = 0xffe9, kCapsLock = 0xffe5;

}  // namespace

class XcbKeyGrabberTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(qgetenv("DISPLAY").size() > 0, "runs on the virtual display of its wrapper");
  }

  void pushToTalkChord_data() {
    QTest::addColumn<bool>("shiftFirst");
    QTest::newRow("Space released") << false;
    QTest::newRow("Shift released first") << true;
  }
  void pushToTalkChord() {
    QFETCH(bool, shiftFirst);
    XcbKeyGrabber grabber;
    QVERIFY(grabber.isAvailable());
    QVERIFY(grabber.grab(HotKey::pushToTalk));
    QSignalSpy pressed(&grabber, &GlobalKeyGrabber::pressed);
    QSignalSpy released(&grabber, &GlobalKeyGrabber::pushToTalkReleased);
    Keyboard keys;
    keys.down(kAlt);
    keys.down(kShift);
    keys.down(kSpace);
    QTRY_COMPARE(pressed.count(), 1);
    QCOMPARE(pressed.first().at(0).value<HotKey>(), HotKey::pushToTalk);
    if (shiftFirst) {
      keys.up(kShift);
      QTRY_COMPARE(released.count(), 1);
      keys.up(kSpace);
    } else {
      keys.up(kSpace);
      QTRY_COMPARE(released.count(), 1);
      keys.up(kShift);
    }
    keys.up(kAlt);
    // A second press is a new chord.
    keys.down(kAlt);
    keys.down(kShift);
    keys.down(kSpace);
    keys.up(kSpace);
    keys.up(kShift);
    keys.up(kAlt);
    QTRY_COMPARE(pressed.count(), 2);
    QTRY_COMPARE(released.count(), 2);
  }

  void quickKeysNeedExactModifiers() {
    XcbKeyGrabber grabber;
    QVERIFY(grabber.grab(HotKey::quickSave));
    QVERIFY(grabber.grab(HotKey::pushToTalk));
    QSignalSpy pressed(&grabber, &GlobalKeyGrabber::pressed);
    Keyboard keys;
    // Ctrl+Shift+Alt+O is another chord: nothing.
    keys.down(kControl);
    keys.down(kShift);
    keys.down(kAlt);
    keys.down(kO);
    keys.up(kO);
    keys.up(kAlt);
    // Ctrl+Shift+O is quick save.
    keys.down(kO);
    keys.up(kO);
    keys.up(kShift);
    keys.up(kControl);
    QTRY_COMPARE(pressed.count(), 1);
    QCOMPARE(pressed.first().at(0).value<HotKey>(), HotKey::quickSave);
  }

  void escapeOnlyWhileGrabbed() {
    XcbKeyGrabber grabber;
    QSignalSpy pressed(&grabber, &GlobalKeyGrabber::pressed);
    Keyboard keys;
    keys.down(kEscape);
    keys.up(kEscape);
    QVERIFY(grabber.grab(HotKey::escape));
    keys.down(kEscape);
    keys.up(kEscape);
    QTRY_COMPARE(pressed.count(), 1);
    QCOMPARE(pressed.first().at(0).value<HotKey>(), HotKey::escape);
    grabber.ungrab(HotKey::escape);
    keys.down(kEscape);
    keys.up(kEscape);
    // A chord grabbed after the Escape shows that the server has handled the keys before it.
    QVERIFY(grabber.grab(HotKey::quickSave));
    keys.down(kControl);
    keys.down(kShift);
    keys.down(kO);
    keys.up(kO);
    keys.up(kShift);
    keys.up(kControl);
    QTRY_COMPARE(pressed.count(), 2);
    QCOMPARE(pressed.last().at(0).value<HotKey>(), HotKey::quickSave);
  }

  // A desktop holds Escape chords of its own (Alt+Escape, Super+Escape) and another application's
  // window has the focus: plain Escape is still grabbed and reaches the grabber, with or without
  // Caps Lock, while the desktop keeps its chords.
  void escapeBesideAnotherClientsEscapeChords() {
    Keyboard desktop;
    QVERIFY(desktop.grab(kEscape, XCB_MOD_MASK_1));
    QVERIFY(desktop.grab(kEscape, XCB_MOD_MASK_4));
    desktop.focusOwnWindow();
    XcbKeyGrabber grabber;
    QVERIFY(grabber.grab(HotKey::escape));
    QSignalSpy pressed(&grabber, &GlobalKeyGrabber::pressed);
    Keyboard keys;
    keys.down(kEscape);
    keys.up(kEscape);
    QTRY_COMPARE(pressed.count(), 1);
    QCOMPARE(pressed.first().at(0).value<HotKey>(), HotKey::escape);
    keys.down(kCapsLock);
    keys.up(kCapsLock);
    keys.down(kEscape);
    keys.up(kEscape);
    keys.down(kCapsLock);
    keys.up(kCapsLock);
    QTRY_COMPARE(pressed.count(), 2);
    // Alt+Escape stays the desktop's; a chord grabbed after it shows the server handled it.
    keys.down(kAlt);
    keys.down(kEscape);
    keys.up(kEscape);
    keys.up(kAlt);
    QVERIFY(grabber.grab(HotKey::quickSave));
    keys.down(kControl);
    keys.down(kShift);
    keys.down(kO);
    keys.up(kO);
    keys.up(kShift);
    keys.up(kControl);
    QTRY_COMPARE(pressed.count(), 3);
    QCOMPARE(pressed.last().at(0).value<HotKey>(), HotKey::quickSave);
    grabber.ungrab(HotKey::escape);
  }

  void chordHeldByAnotherClientIsRefused() {
    Keyboard other;
    QVERIFY(other.grab(kSpace, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
    XcbKeyGrabber grabber;
    QVERIFY(!grabber.grab(HotKey::pushToTalk));
    QVERIFY(grabber.grab(HotKey::quickSave));
  }
};

QTEST_MAIN(XcbKeyGrabberTest)
#include "XcbKeyGrabberTest.moc"
