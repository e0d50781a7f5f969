// GlobalKeyGrabber: the application's global hot keys, taken from every other application while
// grabbed. Each `HotKey` is one chord: quick save, quick search and Ask are Ctrl+Shift+O, F and A;
// push-to-talk is Alt+Shift+Space, held; Escape has any modifiers. `pressed` comes for each press
// of a grabbed chord (`isRepeat` for the keyboard's auto-repeat of a held one);
// `pushToTalkReleased` once the held push-to-talk chord ends (Space released, or Alt or Shift let
// go). Where the desktop gives no grabs (Wayland, no display) `isAvailable` is false and `grab`
// refuses. Main thread.
#pragma once

#include <QObject>

namespace mivo {

enum class HotKey { quickSave, quickSearch, askMivo, pushToTalk, escape };

class GlobalKeyGrabber : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool isAvailable() const = 0;
  // Whether the chord is now grabbed (false: unavailable, or another client holds it).
  virtual bool grab(HotKey key) = 0;
  virtual void ungrab(HotKey key) = 0;

 Q_SIGNALS:
  void pressed(mivo::HotKey key, bool isRepeat);
  void pushToTalkReleased();
};

}  // namespace mivo
