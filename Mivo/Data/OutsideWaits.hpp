// OutsideWaits: the waits of one owner's outside requests under way (host lookups, network
// replies, child processes, pool work), ended together by the owner. end() resumes every waiting
// coroutine inside the call, so an owner that stops or is destroyed at the quit leaves no frame
// suspended: no turn of the event loop may follow. A wait held after the end ends at once.
//
//   EndableWait answered;
//   const OutsideWaits::Held held = waits.hold(answered);         // in the waiting frame
//   connect(request, &Request::done, &context, [&answered] { answered.end(); });
//   co_await answered;
//   if (held.stopped()) ...                                        // the owner ended it
//
// A Ref (copyable, weak) holds waits from frames that may outlive the owner: one held through a
// Ref whose owner is gone ends at once as stopped; an empty Ref holds nothing, and its waits end
// only by their requests.
//
// waitsOf(object) are the waits of the requests an object runs for others (a thread pool's work,
// a network manager's replies), kept with the object; whoever owns the object ends them
// (endWaitsOf) while what the waiting frames use is still there. An object destroyed first lets
// its waits go unended (abandoned), and they stay so: a frame resumed inside its destruction, or
// by a later turn of the event loop (the finish of work it handed out), would reach parts
// already gone.
//
// Threads: the owner's thread, the one that awaits and ends.
#pragma once

#include <QObject>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "Data/EndableWait.hpp"

namespace mivo {

class OutsideWaits {
  struct State {
    bool ended = false;
    std::vector<EndableWait*> waits;
  };

 public:
  // Keeps one wait with its owner while it lives; a stopped wait ended by the owner, not by its request.
  class Held {
   public:
    Held() = default;
    Held(std::weak_ptr<State> state, EndableWait* wait, bool ownerGone)
        : state_(std::move(state)), wait_(wait), ownerGone_(ownerGone) {}
    Held(Held&& other) noexcept
        : state_(std::move(other.state_)),
          wait_(std::exchange(other.wait_, nullptr)),
          ownerGone_(other.ownerGone_) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (const auto state = state_.lock()) std::erase(state->waits, wait_);
    }
    bool stopped() const {
      if (ownerGone_) return true;
      if (state_.expired()) return wait_ != nullptr;
      const auto state = state_.lock();
      return state && state->ended;
    }
    // The owner went without ending the wait: whatever its request reports later must not resume
    // the waiting frame, whose callers went with the owner.
    bool abandoned() const;

   private:
    std::weak_ptr<State> state_;
    EndableWait* wait_ = nullptr;
    bool ownerGone_ = false;
  };

  class Ref {
   public:
    Ref() = default;
    explicit Ref(std::weak_ptr<State> state) : state_(std::move(state)), owned_(true) {}
    [[nodiscard]] Held hold(EndableWait& wait) const {
      if (!owned_) return {};
      const auto state = state_.lock();
      if (!state) {
        wait.end();
        return {{}, &wait, true};
      }
      return OutsideWaits::hold(state, wait);
    }

   private:
    std::weak_ptr<State> state_;
    bool owned_ = false;
  };

  OutsideWaits() = default;
  OutsideWaits(const OutsideWaits&) = delete;
  OutsideWaits& operator=(const OutsideWaits&) = delete;
  ~OutsideWaits() { end(); }

  [[nodiscard]] Held hold(EndableWait& wait) { return hold(state_, wait); }
  Ref ref() const { return Ref(state_); }
  bool ended() const { return state_->ended; }

  // Lets every wait held go without ending it.
  void abandon() { state_->waits.clear(); }

  // Ends every wait held, each coroutine resumed before this returns, and every later one at once.
  void end() {
    const std::shared_ptr<State> state = state_;
    state->ended = true;
    while (!state->waits.empty()) {
      EndableWait* wait = state->waits.back();
      state->waits.pop_back();
      wait->end();
    }
  }

 private:
  static Held hold(const std::shared_ptr<State>& state, EndableWait& wait) {
    if (state->ended)
      wait.end();
    else
      state->waits.push_back(&wait);
    return {state, &wait, false};
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The waits kept with `owner` (made with the first); none on a thread other than the owner's.
OutsideWaits::Ref waitsOf(QObject& owner);
// Ends the waits kept with `owner`, each resumed before this returns, and every later one at once.
void endWaitsOf(QObject& owner);

}  // namespace mivo
