// Fakes for the voice command tests: a clock whose time and timers move only when told, a
// dictation that says what the test scripts, a key grabber driven by hand and a desktop that
// records what it was asked. Main thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "Data/NextSignal.hpp"
#include "Data/ServiceError.hpp"
#include "Voice/DesktopControl.hpp"
#include "Voice/GlobalKeyGrabber.hpp"
#include "Voice/VoiceClock.hpp"
#include "Voice/VoiceDictationSource.hpp"

namespace mivo::testing {

// Time moves only in advance(). Each timer is one Pending record with two owners: pending_, which
// advance() searches, and the Handle given to the caller, whose destructor switches it off.
// Records stay in pending_ after they fire or are cancelled, so live, not presence in the list,
// tells whether a timer can still fire.
class FakeVoiceClock final : public VoiceClock {
 public:
  std::chrono::milliseconds now() const override { return now_; }
  std::unique_ptr<VoiceTimer> after(std::chrono::milliseconds delay, std::function<void()> fire) override {
    auto state = std::make_shared<Pending>(Pending{now_ + delay, std::move(fire), true});
    pending_.push_back(state);
    return std::make_unique<Handle>(state);
  }
  // Moves time on, firing what falls due in order.
  void advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    // The search starts again after each callback, since a callback may add or cancel timers. One
    // that re-arms itself every 300 ms fires at 300, 600 and 900 within advance(1000). Of two
    // timers due together the earlier added goes first, because the comparison is strict.
    for (;;) {
      std::shared_ptr<Pending> next;
      for (const auto& p : pending_)
        if (p->live && p->due <= target && (!next || p->due < next->due)) next = p;
      if (!next) break;
      // Time stands at the timer's own due moment while it fires, so a timer set inside the
      // callback counts from there and not from target.
      now_ = next->due;
      next->live = false;
      next->fire();
    }
    now_ = target;
  }
  int liveTimers() const {
    int n = 0;
    for (const auto& p : pending_) n += p->live ? 1 : 0;
    return n;
  }

 private:
  struct Pending {
    std::chrono::milliseconds due;
    std::function<void()> fire;
    bool live;
  };
  struct Handle final : VoiceTimer {
    explicit Handle(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
    ~Handle() override { pending->live = false; }
    std::shared_ptr<Pending> pending;
  };
  std::chrono::milliseconds now_{1'000'000};
  std::vector<std::shared_ptr<Pending>> pending_;
};

// A dictation whose live words, final text and failures the test sets.
class FakeDictation final : public VoiceDictationSource {
  Q_OBJECT
 public:
  QCoro::Task<void> start() override {
    ++starts;
    cancelledSinceFinish = false;
    // A failing start still counts in starts and leaves running as it was; the caller gets the
    // exception when it awaits the task.
    if (!startError.isEmpty()) throw ServiceError(startError);
    running = true;
    co_return;
  }
  QCoro::Task<QString> finish() override {
    ++finishes;
    if (holdFinish) co_await nextSignal(this, &FakeDictation::release);
    running = false;
    co_return cancelledSinceFinish ? QString() : finalText;
  }
  void cancel() override {
    ++cancels;
    running = false;
    // Set before release goes out: a finish() held on that signal reads the flag when it resumes
    // and returns an empty text instead of finalText. The next start() clears it.
    cancelledSinceFinish = true;
    Q_EMIT release();
  }
  QString transcript() const override { return live; }
  bool didReceiveAudio() const override { return audio; }
  float level() const override { return 0.5f; }
  void say(const QString& words) {
    // Stored before the signal, so a slot that calls transcript() reads the same words. finish()
    // does not use them; it returns finalText.
    live = words;
    Q_EMIT transcriptChanged(words);
  }

  QString startError;
  QString live;
  QString finalText;
  bool audio = true;
  bool holdFinish = false;
  bool running = false;
  bool cancelledSinceFinish = false;
  int starts = 0;
  int finishes = 0;
  int cancels = 0;

 Q_SIGNALS:
  void release();
};

class FakeKeyGrabber final : public GlobalKeyGrabber {
  Q_OBJECT
 public:
  bool isAvailable() const override { return available; }
  bool grab(HotKey key) override {
    // Presence in refused decides: a key mapped to false there is refused as well.
    if (!available || refused.count(key)) return false;
    grabbed[key] = true;
    return true;
  }
  void ungrab(HotKey key) override { grabbed[key] = false; }
  bool isGrabbed(HotKey key) const {
    const auto it = grabbed.find(key);
    return it != grabbed.end() && it->second;
  }
  void press(HotKey key, bool repeat = false) { Q_EMIT pressed(key, repeat); }
  void releasePushToTalk() { Q_EMIT pushToTalkReleased(); }

  bool available = true;
  std::map<HotKey, bool> refused;
  std::map<HotKey, bool> grabbed;
};

// Each request is logged before its result is returned, so a call made with succeed set to false
// still appears in calls.
class FakeDesktop final : public DesktopControl {
 public:
  QCoro::Task<bool> openApplication(QString name) override {
    calls << "open " + name;
    co_return succeed;
  }
  QCoro::Task<bool> openURL(QUrl url) override {
    calls << "url " + url.toString();
    co_return succeed;
  }
  QCoro::Task<bool> toggleDarkMode() override {
    calls << "dark";
    co_return succeed;
  }
  QCoro::Task<bool> changeFrontWindow(WindowAction action) override {
    calls << (action == WindowAction::minimize ? "minimize" : "zoom");
    co_return succeed;
  }
  QCoro::Task<bool> togglePlayback() override {
    calls << "playback";
    co_return succeed;
  }
  std::optional<QString> frontmostApplication() const override { return front; }

  QStringList calls;
  bool succeed = true;
  std::optional<QString> front;
};

}  // namespace mivo::testing
