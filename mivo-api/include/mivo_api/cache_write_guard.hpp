// CacheWriteGuard: decides whether a response fetched for the cache may still be stored.
//
// A write registers (begin) before its request goes out and lands (commit) only when no
// invalidation that concerns it ran in between: a namespace drop of its owner, a clear of
// its owner or of every owner, or the guard's shutdown. Writes of other owners and
// namespaces are kept. Any thread may call any method; a commit's write runs under the
// guard's lock, so an invalidation never interleaves with it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_api::cache_write_guard {

struct GuardState;

class CacheWriteGuard {
 public:
  // One registered write; unregisters itself when destroyed.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket();

   private:
    friend class CacheWriteGuard;
    Ticket(std::shared_ptr<GuardState> state, std::uint64_t id);
    std::shared_ptr<GuardState> state_;
    std::uint64_t id_ = 0;
  };

  CacheWriteGuard();

  [[nodiscard]] Ticket begin(std::string owner, std::string namespace_);
  // Runs `write` when the ticket's write is still wanted; true when it ran.
  bool commit(const Ticket& ticket, const std::function<void()>& write);

  // Discards the owner's in-flight writes into any of `namespaces`.
  void discard_namespaces(std::string_view owner, const std::vector<std::string>& namespaces);
  // Discards the owner's in-flight writes, or every owner's when `owner` is absent.
  void discard_owner(std::optional<std::string_view> owner);

 private:
  std::shared_ptr<GuardState> state_;
};

}  // namespace mivo_api::cache_write_guard
