// BlockingPool: runs blocking work (store calls, model runs, backups) off the request threads.
//
// run() starts a closure once on a pool thread and hands its outcome to a completion callback on that
// same thread: the value, the StoreServiceError it threw, or a TaskFailure when it threw anything else or was
// dropped unstarted at shutdown. A caller on an event loop posts the outcome back to its own executor.
// Threads start as work arrives and no thread is idle, up to the pool's size, and end after they
// have waited idle for the keep-alive time, so a long model run or backup never holds up the
// calls behind it while the pool has room. The thread that went idle last takes the next work:
// calls one after another run on one warm thread (its core's caches, the read connection it keeps),
// and the threads idle the longest are the ones that end. All members may be called from any thread.
// Destruction waits for running tasks and cancels queued ones (their completions still run, with
// "task N was cancelled").
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_server/store.hpp"

namespace mivo_server {

// "task <n> was cancelled", "task <n> panicked" or "task <n> panicked with message \"...\"".
struct [[nodiscard]] TaskFailure {
  std::string description;
};

template <class T>
using Outcome = std::variant<T, store::StoreServiceError, TaskFailure>;

template <class F>
using ResultOf =
    std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, std::monostate, std::invoke_result_t<F&>>;

class BlockingPool {
 public:
  static constexpr std::size_t kDefaultThreads = 512;
  static constexpr std::chrono::milliseconds kKeepAlive{10000};

  explicit BlockingPool(std::size_t threads = kDefaultThreads,
                        std::chrono::milliseconds keep_alive = kKeepAlive);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  template <class F, class Done>
  void run(F work, Done done) {
    using T = ResultOf<F>;
    auto state = std::make_shared<std::pair<F, Done>>(std::move(work), std::move(done));
    submit([state](std::uint64_t id, bool cancelled) {
      auto& [w, d] = *state;
      if (cancelled) {
        d(Outcome<T>(TaskFailure{describe_cancelled(id)}));
        return;
      }
      d(invoke<T>(w, id));
    });
  }

  // Like run(), but only while fewer than `threads` tasks are queued or running: the work never
  // waits behind other work. Gives false, running nothing, when the pool is full.
  template <class F, class Done>
  bool try_run(F work, Done done) {
    using T = ResultOf<F>;
    auto state = std::make_shared<std::pair<F, Done>>(std::move(work), std::move(done));
    return submit_bounded([state](std::uint64_t id, bool cancelled) {
      auto& [w, d] = *state;
      if (cancelled) {
        d(Outcome<T>(TaskFailure{describe_cancelled(id)}));
        return;
      }
      d(invoke<T>(w, id));
    });
  }

  // Starts the work and returns a future of its outcome (for callers that may block).
  template <class F>
  std::future<Outcome<ResultOf<F>>> submit_future(F work) {
    using T = ResultOf<F>;
    auto promise = std::make_shared<std::promise<Outcome<T>>>();
    auto future = promise->get_future();
    run(std::move(work), [promise](Outcome<T> outcome) { promise->set_value(std::move(outcome)); });
    return future;
  }

  // The pool's threads now alive.
  std::size_t thread_count();
  // The pool's threads now waiting for work.
  std::size_t idle_count();

  // Starts the work and drops its outcome.
  template <class F>
  void detach(F work) {
    run(std::move(work), [](auto&&) {});
  }

 private:
  using Job = std::function<void(std::uint64_t id, bool cancelled)>;
  void submit(Job job);
  bool submit_bounded(Job job);
  using Threads = std::list<std::thread>;
  void worker(Threads::iterator self);
  bool start_thread_if_needed() REQUIRES(mutex_);  // false when no thread can run the queue
  void join_finished() EXCLUDES(mutex_);

  static std::string describe_cancelled(std::uint64_t id);
  static std::string describe_panic(std::uint64_t id, const std::string* message);

  template <class T, class F>
  static Outcome<T> invoke(F& work, std::uint64_t id) {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        work();
        return Outcome<T>(std::monostate{});
      } else {
        return Outcome<T>(std::in_place_index<0>, work());
      }
    } catch (const store::StoreServiceError& e) {
      return Outcome<T>(std::in_place_index<1>, e);
    } catch (const std::exception& e) {
      const std::string message = e.what();
      return Outcome<T>(TaskFailure{describe_panic(id, &message)});
    } catch (...) {
      return Outcome<T>(TaskFailure{describe_panic(id, nullptr)});
    }
  }

  // An idle thread's wait: submit() calls the one that went idle last.
  struct Waiter {
    mivo_base::CondVar wake;
    bool called = false;  // guarded by mutex_
  };
  // Calls the waiter that went idle last, when one waits uncalled.
  void call_waiter() REQUIRES(mutex_);

  mivo_base::Mutex mutex_;
  std::deque<std::pair<std::uint64_t, Job>> queue_ GUARDED_BY(mutex_);
  std::uint64_t next_id_ GUARDED_BY(mutex_) = 1;
  std::size_t in_flight_ GUARDED_BY(mutex_) = 0;     // queued or running
  std::size_t idle_ GUARDED_BY(mutex_) = 0;          // threads waiting for work, called or not
  std::vector<Waiter*> waiters_ GUARDED_BY(mutex_);  // uncalled, the last to go idle at the back
  bool stopping_ GUARDED_BY(mutex_) = false;
  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  Threads threads_ GUARDED_BY(mutex_);   // running or waiting
  Threads finished_ GUARDED_BY(mutex_);  // ended after their keep-alive, to be joined
};

}  // namespace mivo_server
