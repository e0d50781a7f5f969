/*
 * Turns the grabber's key signals into handler calls queued on the event loop, so a handler runs
 * after the signal has returned. Push-to-talk is a small state machine around pushToTalkHeld_: the
 * first press sets it, a release or the removal of the grabs clears it, and the two edges are
 * scheduled in that order. Escape is kept apart from the other four keys, and its wanted state
 * outlives removeMonitors(), so the next installMonitors() takes the key again.
 */
#include "Voice/HotKeyManager.hpp"

#include <QPointer>

#include "Data/AppLog.hpp"

namespace mivo {

// The grabber is kept by reference and has to outlive this object.
HotKeyManager::HotKeyManager(GlobalKeyGrabber& grabber, QObject* parent)
    : QObject(parent), grabber_(grabber) {
  connect(&grabber_, &GlobalKeyGrabber::pressed, this, &HotKeyManager::pressed);
  connect(&grabber_, &GlobalKeyGrabber::pushToTalkReleased, this, &HotKeyManager::released);
}

void HotKeyManager::installMonitors() {
  qCInfo(AppLog::localAI) << "HotKeys: registering (key grabs available:" << grabber_.isAvailable() << ")";
  bool all = grabber_.isAvailable();
  // The loop goes on after a failed grab, so one refused shortcut does not cost the others.
  // Escape's result below does not count towards installed_.
  for (HotKey key : {HotKey::quickSave, HotKey::quickSearch, HotKey::askMivo, HotKey::pushToTalk}) {
    if (!grabber_.grab(key)) all = false;
  }
  if (escapeWanted_) grabber_.grab(HotKey::escape);
  if (all != installed_) {
    installed_ = all;
    Q_EMIT installedChanged();
  }
}

void HotKeyManager::removeMonitors() {
  for (HotKey key :
       {HotKey::quickSave, HotKey::quickSearch, HotKey::askMivo, HotKey::pushToTalk, HotKey::escape})
    grabber_.ungrab(key);
  // The release may not arrive once the key is ungrabbed, so the end is scheduled here. With the
  // flag cleared, a late released() does nothing.
  if (pushToTalkHeld_) {
    pushToTalkHeld_ = false;
    schedule(&HotKeyManager::onPushToTalkEnded);
  }
  if (installed_) {
    installed_ = false;
    Q_EMIT installedChanged();
  }
}

void HotKeyManager::setEscapeGrabbed(bool grabbed) {
  if (grabbed == escapeWanted_) return;
  escapeWanted_ = grabbed;
  if (grabbed)
    grabber_.grab(HotKey::escape);
  else
    grabber_.ungrab(HotKey::escape);
}

void HotKeyManager::pressed(HotKey key, bool isRepeat) {
  switch (key) {
    case HotKey::quickSave:
      schedule(&HotKeyManager::onQuickSave);
      break;
    case HotKey::quickSearch:
      schedule(&HotKeyManager::onQuickSearch);
      break;
    case HotKey::askMivo:
      schedule(&HotKeyManager::onAskMivo);
      break;
    // onEscape returns bool and so does not fit Slot, which is why it has its own queued call.
    case HotKey::escape:
      // The grab took the key from whoever had the focus; the answer changes nothing here.
      QMetaObject::invokeMethod(
          this,
          [self = QPointer<HotKeyManager>(this)] {
            if (self && self->onEscape) self->onEscape();
          },
          Qt::QueuedConnection);
      break;
    case HotKey::pushToTalk:
      if (isRepeat || pushToTalkHeld_) return;
      pushToTalkHeld_ = true;
      qCInfo(AppLog::localAI) << "HotKeys: push-to-talk chord down";
      schedule(&HotKeyManager::onPushToTalkBegan);
      break;
  }
}

void HotKeyManager::released() {
  if (!pushToTalkHeld_) return;
  pushToTalkHeld_ = false;
  schedule(&HotKeyManager::onPushToTalkEnded);
}

// The slot is read when the call runs, so a handler set in between is the one called.
void HotKeyManager::schedule(Slot slot) {
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<HotKeyManager>(this), slot] {
        if (self && (self.data()->*slot)) (self.data()->*slot)();
      },
      Qt::QueuedConnection);
}

}  // namespace mivo
