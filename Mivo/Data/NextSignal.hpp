// nextSignal: waits for the next emission of one signal of one object.
//
//   std::optional<Value> v = co_await nextSignal(sender, &Sender::signal);          // no time limit
//   std::optional<Value> v = co_await nextSignal(sender, &Sender::signal, 500ms);   // gives up after
//
// Value is the signal's argument (decayed), a std::tuple of its arguments when it has several, or
// std::tuple<> when it has none; the tag a private signal takes last (QTimer::timeout's) is not an
// argument. The result is empty when the sender is null, is destroyed before it emits, or the time
// limit passes first.
//
// The wait listens from the call on (the task starts at once). Only the first emission counts: the
// connection is direct and ends on that emission, so later emissions, queued or not, reach nothing.
// After an emission or the time limit the waiting coroutine is resumed from the event loop, never
// inside the sender's emission, and the resumption is dropped if the wait itself is destroyed first.
// A sender destroyed first ends the wait at once, from its destruction: no turn of the event loop
// may follow (the application or a test is ending), and a coroutine left waiting would never end.
//
// Threads: the calling thread must run an event loop; the sender may live on any thread (an
// emission from another thread is handed over to the caller's thread).
#pragma once

#include <qcoro/qcorotask.h>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Data/SingleShotConnection.hpp"

namespace mivo {

namespace detail {

template <class... Args>
struct SignalValueOf {
  using type = std::tuple<std::remove_cvref_t<Args>...>;
};
template <class Arg>
struct SignalValueOf<Arg> {
  using type = std::remove_cvref_t<Arg>;
};

// Qt's private-signal tag: the empty struct a class's private signals (QTimer::timeout,
// QObject::objectNameChanged) take last. An emission passes no object for it, so a slot must not
// take it: binding it would bind a reference to null.
template <class Arg>
inline constexpr bool kIsPrivateSignalTag =
    std::is_class_v<std::remove_cvref_t<Arg>> && std::is_empty_v<std::remove_cvref_t<Arg>>;

// How many of a signal's arguments are values: all but a trailing private-signal tag.
template <class... Args>
constexpr std::size_t signalValueCount() {
  if constexpr (sizeof...(Args) == 0) {
    return 0;
  } else {
    using Last = std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>;
    return kIsPrivateSignalTag<Last> ? sizeof...(Args) - 1 : sizeof...(Args);
  }
}

template <class Arguments, class Taken>
struct SignalSlot;
template <class Arguments, std::size_t... I>
struct SignalSlot<Arguments, std::index_sequence<I...>> {
  using Value = typename SignalValueOf<std::tuple_element_t<I, Arguments>...>::type;
  static constexpr std::size_t kValueCount = sizeof...(I);
  template <class Deliver>
  static auto slot(Deliver deliver) {
    return [deliver](const std::remove_cvref_t<std::tuple_element_t<I, Arguments>>&... args) {
      deliver(Value(args...));
    };
  }
};

template <class Signal>
struct SignalTraits;
template <class C, class... Args>
struct SignalTraits<void (C::*)(Args...)>
    : SignalSlot<std::tuple<Args...>, std::make_index_sequence<signalValueCount<Args...>()>> {};

// Lives in the waiting coroutine's frame from the call until it resumes; moved only before it
// suspends. `receiver_` is the context of every connection and posted resumption: destroying the
// awaiter destroys it, which cuts them all.
template <class T, class Signal>
class NextSignalAwaiter {
 public:
  using Value = typename SignalTraits<Signal>::Value;

  NextSignalAwaiter(T* sender, Signal signal, std::chrono::milliseconds timeout)
      : sender_(sender), signal_(signal), timeout_(timeout) {}
  NextSignalAwaiter(NextSignalAwaiter&& other) noexcept
      : sender_(std::move(other.sender_)), signal_(other.signal_), timeout_(other.timeout_) {
    Q_ASSERT(!other.receiver_);
  }
  NextSignalAwaiter(const NextSignalAwaiter&) = delete;
  NextSignalAwaiter& operator=(const NextSignalAwaiter&) = delete;
  NextSignalAwaiter& operator=(NextSignalAwaiter&&) = delete;
  ~NextSignalAwaiter() = default;

  bool await_ready() const noexcept { return sender_.isNull() || timeout_.count() == 0; }

  void await_suspend(std::coroutine_handle<> waiting) {
    // What the meta-object counts as the signal's parameters (never the private tag) are the values.
    Q_ASSERT(QMetaMethod::fromSignal(signal_).parameterCount() ==
             static_cast<int>(SignalTraits<Signal>::kValueCount));
    waiting_ = waiting;
    receiver_ = std::make_unique<QObject>();
    auto* receiver = receiver_.get();
    emitted_ =
        QObject::connect(sender_.data(), signal_, receiver,
                         SignalTraits<Signal>::slot([this](Value value) { deliver(std::move(value)); }),
                         singleShot(Qt::AutoConnection));
    destroyed_ =
        QObject::connect(sender_.data(), &QObject::destroyed, receiver, [this] { senderDestroyed(); });
    if (timeout_.count() > 0) {
      timer_ = std::make_unique<QTimer>();
      timer_->setSingleShot(true);
      QObject::connect(timer_.get(), &QTimer::timeout, receiver, [this] { deliver(std::nullopt); });
      timer_->start(timeout_);
    }
  }

  std::optional<Value> await_resume() { return std::move(result_); }

 private:
  void deliver(std::optional<Value> value) {
    if (delivered_) return;
    delivered_ = true;
    QObject::disconnect(emitted_);
    QObject::disconnect(destroyed_);
    if (timer_) timer_->stop();
    result_ = std::move(value);
    QMetaObject::invokeMethod(
        receiver_.get(),
        [this] {
          if (auto waiting = std::exchange(waiting_, {})) waiting.resume();
        },
        Qt::QueuedConnection);
  }

  // The last this wait does: the resumed coroutine destroys it.
  void senderDestroyed() {
    if (delivered_) return;
    delivered_ = true;
    QObject::disconnect(emitted_);
    if (timer_) timer_->stop();
    if (auto waiting = std::exchange(waiting_, {})) waiting.resume();
  }

  QPointer<T> sender_;
  Signal signal_;
  std::chrono::milliseconds timeout_;
  std::optional<Value> result_;
  std::coroutine_handle<> waiting_;
  bool delivered_ = false;
  QMetaObject::Connection emitted_;
  QMetaObject::Connection destroyed_;
  std::unique_ptr<QTimer> timer_;
  std::unique_ptr<QObject> receiver_;  // last: destroyed first
};

}  // namespace detail

template <class T, class Signal>
QCoro::Task<std::optional<typename detail::SignalTraits<Signal>::Value>> nextSignal(
    T* sender, Signal signal, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
  co_return co_await detail::NextSignalAwaiter<T, Signal>(sender, signal, timeout);
}

}  // namespace mivo
