// HotKeyManager: the application's global shortcuts over a GlobalKeyGrabber: Ctrl+Shift+O quick
// save, Ctrl+Shift+F quick search, Ctrl+Shift+A Ask, Alt+Shift+Space held for push-to-talk, and
// Escape, which is grabbed only while a voice command runs (`setEscapeGrabbed`), so that other
// applications keep it otherwise. The application shell fills the six handler slots; an empty
// slot makes its shortcut do nothing. Every handler runs on the main thread's next turn, after
// the key event was handled. One push-to-talk press gives exactly one `onPushToTalkBegan` and
// one `onPushToTalkEnded`, also when the grabs are removed while it is held. Main thread.
#pragma once

#include <QObject>
#include <functional>

#include "Voice/GlobalKeyGrabber.hpp"

namespace mivo {

class HotKeyManager : public QObject {
  Q_OBJECT
 public:
  explicit HotKeyManager(GlobalKeyGrabber& grabber, QObject* parent = nullptr);

  std::function<void()> onQuickSave;
  std::function<void()> onQuickSearch;
  std::function<void()> onAskMivo;
  std::function<void()> onPushToTalkBegan;
  std::function<void()> onPushToTalkEnded;
  // Answers whether Escape was used.
  std::function<bool()> onEscape;

  // Whether the desktop lets the application grab keys at all (false on Wayland).
  bool isAvailable() const { return grabber_.isAvailable(); }
  // Whether every shortcut was grabbed by the last install (another application may hold one).
  bool isInstalled() const { return installed_; }
  bool isPushToTalkHeld() const { return pushToTalkHeld_; }

  void installMonitors();
  void removeMonitors();
  void setEscapeGrabbed(bool grabbed);

 Q_SIGNALS:
  void installedChanged();

 private:
  void pressed(HotKey key, bool isRepeat);
  void released();
  using Slot = std::function<void()> HotKeyManager::*;
  void schedule(Slot slot);

  GlobalKeyGrabber& grabber_;
  bool installed_ = false;
  bool escapeWanted_ = false;
  bool pushToTalkHeld_ = false;
};

}  // namespace mivo
