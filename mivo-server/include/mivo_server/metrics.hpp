// ServerMetrics (request, byte and AI-usage counters with the start time) and
// ChangeGeneration (the watched counter that sync watchers wait on).
// Counters are relaxed atomics; the generation has its own lock. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "mivo_base/mutex.hpp"

namespace mivo_server::metrics {

class ServerMetrics {
 public:
  explicit ServerMetrics(std::string started_at) : started_at_(std::move(started_at)) {}

  void count_request(std::uint64_t bytes_in, std::uint64_t bytes_out);
  void record_ai_usage(std::uint64_t prompt_tokens, std::uint64_t completion_tokens);
  nlohmann::json snapshot() const;

 private:
  std::string started_at_;
  // Request traffic in shards, each thread adding to its own (the loops answer at once; one shared
  // counter would pass its cache line between them on every answer); a snapshot adds them up.
  struct alignas(64) TrafficShard {
    std::atomic<std::uint64_t> requests{0}, bytes_in{0}, bytes_out{0};
  };
  static constexpr std::size_t kShards = 16;
  TrafficShard traffic_[kShards];
  std::atomic<std::uint64_t> ai_requests_{0}, prompt_tokens_{0}, completion_tokens_{0};
};

// One writer (the change notifier), any number of waiters. Every bump adds 1
// and wakes every waiter registered before it.
class ChangeGeneration {
 public:
  using Waiter = std::function<void(std::uint64_t generation)>;

  std::uint64_t current() const;
  void bump();
  // Calls `waiter` once, from the bumping thread, at the next bump. Returns a
  // ticket for cancel(); a waiter registered while `seen` is already stale
  // (current() != seen) is called at once.
  std::uint64_t wait_next(std::uint64_t seen, Waiter waiter);
  // Drops a waiter that has not run yet; true when it was dropped.
  bool cancel(std::uint64_t ticket);

 private:
  mutable mivo_base::Mutex mutex_;
  std::uint64_t value_ GUARDED_BY(mutex_) = 0;
  std::uint64_t next_ticket_ GUARDED_BY(mutex_) = 1;
  std::vector<std::pair<std::uint64_t, Waiter>> waiters_ GUARDED_BY(mutex_);
};

}  // namespace mivo_server::metrics
