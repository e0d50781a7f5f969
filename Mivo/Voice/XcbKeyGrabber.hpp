// XcbKeyGrabber: GlobalKeyGrabber over X11 passive key grabs on the root window, through the
// application's own xcb connection (key events arrive in its event loop and are picked out by a
// native event filter). Each chord is grabbed with and without Num Lock, so Num Lock changes
// nothing while Caps Lock still spoils a chord (Escape excepted). Escape is grabbed without
// modifiers, so that another client's Alt+Escape or Super+Escape does not refuse the grab.
// Unavailable outside the xcb platform. Main thread.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QTimer>
#include <map>
#include <set>
#include <vector>

#include "Voice/GlobalKeyGrabber.hpp"

struct xcb_connection_t;

namespace mivo {

class XcbKeyGrabber final : public GlobalKeyGrabber, private QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit XcbKeyGrabber(QObject* parent = nullptr);
  ~XcbKeyGrabber() override;

  bool isAvailable() const override { return connection_ != nullptr; }
  bool grab(HotKey key) override;
  void ungrab(HotKey key) override;

 private:
  struct Chord {
    std::vector<unsigned char> keycodes;
    unsigned short modifiers = 0;
  };
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  void loadKeyboardMapping();
  std::vector<unsigned char> keycodesOf(unsigned keysym) const;
  Chord chordOf(HotKey key) const;
  // The modifier states a chord is grabbed with: its own, with Num Lock, and for Escape with Caps Lock.
  std::vector<unsigned short> masksOf(HotKey key) const;
  void handlePress(unsigned char keycode, unsigned short state);
  void handleRelease(unsigned char keycode);

  xcb_connection_t* connection_ = nullptr;
  unsigned root_ = 0;
  unsigned char firstKeycode_ = 0;
  int keysymsPerKeycode_ = 0;
  std::vector<unsigned> keysyms_;
  std::set<HotKey> grabbed_;
  // The push-to-talk chord is down; the keys whose release ends it.
  bool pushToTalkDown_ = false;
  std::set<unsigned char> pushToTalkEnders_;
  std::set<unsigned char> downKeys_;
  // A Space release waits this long for the press of the keyboard's auto-repeat that may follow.
  QTimer spaceRelease_;
};

}  // namespace mivo
