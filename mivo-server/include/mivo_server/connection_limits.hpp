// Limits that keep slow, idle or unfinished clients from exhausting the
// server: time limits for each phase of a connection, caps on open
// connections per peer address and in total, and a budget for request bodies
// held whole in memory. ConnectionGate and BodyBudget are shared by all I/O
// threads; their slots and reservations may be released on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mivo_server::server {

struct ConnectionLimits {
  std::chrono::seconds handshake{10};
  std::chrono::seconds request_head{10};     // from the connection or the previous answer to a whole head
  std::chrono::seconds idle_keep_alive{15};  // between requests on an HTTP/1.1 connection
  std::chrono::seconds idle_http2{30};       // an HTTP/2 connection with no request in progress
  // Bodies (and HTTP/2 frames) must arrive at this rate once `request_head` of slack is used up.
  std::uint64_t min_bytes_per_second = 1024;
  std::size_t max_connections = 1024;
  std::size_t max_connections_per_peer = 256;
  // Request bodies read whole, across all requests.
  std::uint64_t max_buffered_body_bytes = 256ull * 1024 * 1024;
};

// Hands memory freed by the allocator back to the system after a request or answer of `bytes`, when
// that is large enough for its parsed or built form to have taken much memory. Any thread.
void release_freed_memory_after(std::uint64_t bytes);

// Counts open connections per peer address and in total.
class ConnectionGate : public std::enable_shared_from_this<ConnectionGate> {
 public:
  // Holds one connection's place; frees it when destroyed.
  class Slot {
   public:
    Slot(std::shared_ptr<ConnectionGate> gate, std::string peer);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    std::shared_ptr<ConnectionGate> gate_;
    std::string peer_;
  };

  ConnectionGate(std::size_t max_total, std::size_t max_per_peer)
      : max_total_(max_total), max_per_peer_(max_per_peer) {}
  // A place for one more connection from `peer`, or nothing when a cap is reached.
  std::unique_ptr<Slot> enter(const std::string& peer);
  std::size_t open() const;

 private:
  void leave(const std::string& peer);

  const std::size_t max_total_, max_per_peer_;
  mutable std::mutex mutex_;
  std::size_t total_ = 0;
  std::map<std::string, std::size_t> per_peer_;
};

// Bytes of request bodies held in memory, bounded in total.
class BodyBudget : public std::enable_shared_from_this<BodyBudget> {
 public:
  // Holds bytes of the budget; returns them, and the freed memory to the
  // system, when destroyed.
  class Reservation {
   public:
    Reservation(std::shared_ptr<BodyBudget> budget, std::uint64_t bytes);
    ~Reservation();
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    std::uint64_t bytes() const { return bytes_; }
    // Takes `more` bytes on top; false (and nothing taken) when the budget lacks them.
    bool grow(std::uint64_t more);

   private:
    std::shared_ptr<BodyBudget> budget_;
    std::uint64_t bytes_;
  };

  explicit BodyBudget(std::uint64_t limit) : limit_(limit) {}
  // `bytes` of the budget, or nothing when they are not free.
  std::unique_ptr<Reservation> reserve(std::uint64_t bytes);
  std::uint64_t in_use() const;

 private:
  bool take(std::uint64_t bytes);
  void give_back(std::uint64_t bytes);

  const std::uint64_t limit_;
  mutable std::mutex mutex_;
  std::uint64_t used_ = 0;
};

}  // namespace mivo_server::server
