#include "mivo_server/metrics.hpp"

#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "mivo_base/mutex.hpp"

namespace mivo_server::metrics {

namespace {
// This thread's shard, from its id mixed (ids are aligned addresses: their low bits are alike).
std::size_t shard_of_thread(std::size_t shards) {
  thread_local const std::size_t shard = [] {
    const std::uint64_t id = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> 32);
  }();
  return shard % shards;
}
}  // namespace

void ServerMetrics::count_request(std::uint64_t bytes_in, std::uint64_t bytes_out) {
  auto& shard = traffic_[shard_of_thread(kShards)];
  shard.requests.fetch_add(1, std::memory_order_relaxed);
  shard.bytes_in.fetch_add(bytes_in, std::memory_order_relaxed);
  shard.bytes_out.fetch_add(bytes_out, std::memory_order_relaxed);
}

void ServerMetrics::record_ai_usage(std::uint64_t prompt_tokens, std::uint64_t completion_tokens) {
  ai_requests_.fetch_add(1, std::memory_order_relaxed);
  prompt_tokens_.fetch_add(prompt_tokens, std::memory_order_relaxed);
  completion_tokens_.fetch_add(completion_tokens, std::memory_order_relaxed);
}

nlohmann::json ServerMetrics::snapshot() const {
  std::uint64_t requests = 0, bytes_in = 0, bytes_out = 0;
  for (const auto& shard : traffic_) {
    requests += shard.requests.load(std::memory_order_relaxed);
    bytes_in += shard.bytes_in.load(std::memory_order_relaxed);
    bytes_out += shard.bytes_out.load(std::memory_order_relaxed);
  }
  const auto prompt = prompt_tokens_.load(std::memory_order_relaxed);
  const auto completion = completion_tokens_.load(std::memory_order_relaxed);
  return {
      {"startedAt", started_at_},
      {"traffic",
       {{"requests", requests}, {"bytesIn", bytes_in}, {"bytesOut", bytes_out}, {"approximate", true}}},
      {"ai",
       {{"requests", ai_requests_.load(std::memory_order_relaxed)},
        {"promptTokens", prompt},
        {"completionTokens", completion},
        {"totalTokens", prompt + completion}}},
  };
}

std::uint64_t ChangeGeneration::current() const {
  mivo_base::MutexLock lock(mutex_);
  return value_;
}

void ChangeGeneration::bump() {
  std::vector<std::pair<std::uint64_t, Waiter>> woken;
  std::uint64_t value = 0;
  {
    mivo_base::MutexLock lock(mutex_);
    value = ++value_;
    woken.swap(waiters_);
  }
  for (auto& [ticket, waiter] : woken) waiter(value);
}

std::uint64_t ChangeGeneration::wait_next(std::uint64_t seen, Waiter waiter) {
  mivo_base::MutexLock lock(mutex_);
  const auto ticket = next_ticket_++;
  if (value_ != seen) {
    const auto value = value_;
    lock.unlock();
    waiter(value);
    return ticket;
  }
  waiters_.emplace_back(ticket, std::move(waiter));
  return ticket;
}

bool ChangeGeneration::cancel(std::uint64_t ticket) {
  mivo_base::MutexLock lock(mutex_);
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it)
    if (it->first == ticket) {
      waiters_.erase(it);
      return true;
    }
  return false;
}

}  // namespace mivo_server::metrics
