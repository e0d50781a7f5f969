// Limits that keep slow, idle or unfinished clients from exhausting the
// server: time limits for each phase of a connection, caps on open
// connections per peer address and in total (with a reserve for clients that
// show a valid token), and a budget for request bodies held whole in memory. ConnectionGate and BodyBudget
// are shared by all I/O threads; their slots and reservations may be released on any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mivo_base/mutex.hpp"
#include "mivo_server/http.hpp"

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
  // Places kept for connections that showed a valid token.
  std::size_t reserved_connections = 128;
  // Request bodies read whole, across all requests.
  std::uint64_t max_buffered_body_bytes = 256ull * 1024 * 1024;
  // Memory held by open connections, in total and per peer address: each is charged what its own
  // state takes (socket, timers, TLS session) and then what its buffers hold (a request head, an
  // answer the peer is slow to take). Past a bound, a newcomer makes room as it would at the count.
  std::uint64_t connection_bytes = 8ull * 1024;
  std::uint64_t tls_connection_bytes = 24ull * 1024;
  std::uint64_t max_held_bytes = 160ull * 1024 * 1024;
  std::uint64_t max_held_bytes_per_peer = 16ull * 1024 * 1024;
};

// Bounds on the memory the gate lets open connections hold (see ConnectionLimits); none by default.
struct HeldBytes {
  std::uint64_t total = UINT64_MAX;
  std::uint64_t per_peer = UINT64_MAX;
};

// Sets the allocator up for a long-running server whose threads take turns at the work: large
// blocks in mappings of their own, a few arenas shared by every thread, freed heap beyond a few MiB
// handed back. Call once at start, before other threads run and before any memory is handed back.
void tune_allocator();

// Keeps a few of the TLS library's record buffers per thread: with buffers released while a
// connection is idle, every read and every answer takes one and gives it back, and with few arenas
// for many threads that is a lock the I/O threads wait on. Call first thing in main, before the TLS
// library allocates anything; false when it already has (the buffers then come from malloc alone).
bool keep_tls_record_buffers();

// Hands memory freed by the allocator back to the system after a request or answer of `bytes`, when
// that is large enough for its parsed or built form to have taken much memory. Any thread.
void release_freed_memory_after(std::uint64_t bytes);

// Counts open connections per peer address and in total. Connections that have not shown a valid
// token yet (strangers) may fill the total but for a reserve kept for clients' connections; when a
// cap is reached, the stranger's connection that has waited longest without a request in progress
// is closed to make room, and only when there is none is the newcomer refused.
class ConnectionGate : public std::enable_shared_from_this<ConnectionGate> {
 public:
  // Holds one connection's place; frees it when destroyed. Any thread.
  class Slot : public http::ConnectionNotes {
   public:
    Slot(std::shared_ptr<ConnectionGate> gate, std::string peer);
    ~Slot() override;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // A request on the connection carried a valid token: it is never closed to make room. Only the
    // first call takes the gate's lock.
    void authenticated() override;
    // Whether a request is in progress; a busy connection is not closed to make room. Takes no lock
    // (it is called twice a request).
    void set_busy(bool busy);
    // How the connection is closed when its place is given to a newcomer; called at most once, on
    // the thread of the newcomer's arrival, so it should hand the closing to the connection's own.
    void on_evict(std::function<void()> close);
    // The connection's buffers now hold `bytes` beyond its own state. Growth that passes a bound is
    // not taken (false: the connection should end); shrinking always is. The connection's own
    // thread only; the same figure as before takes no lock.
    bool hold(std::uint64_t bytes);

   private:
    friend class ConnectionGate;
    std::shared_ptr<ConnectionGate> gate_;
    std::string peer_;
    // Set under the gate's mutex; read without it by the fast path of authenticated().
    std::atomic<bool> authenticated_{false};
    std::atomic<bool> busy_{false};  // written by the connection alone, read under the gate's mutex
    bool evicted_ = false;           // its counts were handed to another connection (gate's mutex)
    std::uint64_t base_ = 0;         // charged for the connection's own state (gate's mutex)
    // Charged for its buffers: written under the gate's mutex, by the connection's thread alone.
    std::uint64_t held_ = 0;
    std::list<Slot*>::iterator stranger_;
    std::function<void()> close_;
  };

  // `reserve` of the `max_total` places are for connections that showed a valid token.
  ConnectionGate(std::size_t max_total, std::size_t max_per_peer, std::size_t reserve = 0,
                 HeldBytes bytes = {})
      : max_total_(max_total),
        max_per_peer_(max_per_peer),
        max_strangers_(max_total - std::min(reserve, max_total)),
        bytes_(bytes) {}
  // A place for one more connection from `peer`, charged `bytes` for its own state, or nothing when
  // a cap is reached and no idle stranger's connection can make room.
  std::unique_ptr<Slot> enter(const std::string& peer, std::uint64_t bytes = 0);
  std::size_t open() const;
  // Bytes charged to open connections, in total.
  std::uint64_t held() const;

 private:
  void leave(Slot& slot);
  // Many connections were open and most have closed since (a flood that ended): true once, when
  // the memory they held should be handed back to the system. Under the mutex.
  bool drained_locked() REQUIRES(mutex_);
  // Takes the oldest idle stranger's counts away (the caller closes it); null when there is none.
  Slot* evict_locked() REQUIRES(mutex_);

  // Takes `slot`'s counts and charges off (under the mutex).
  void release_locked(Slot& slot) REQUIRES(mutex_);

  struct PeerUse {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
  };

  const std::size_t max_total_, max_per_peer_, max_strangers_;
  const HeldBytes bytes_;
  mutable mivo_base::Mutex mutex_;
  std::size_t total_ GUARDED_BY(mutex_) = 0;
  std::uint64_t held_ GUARDED_BY(mutex_) = 0;  // bytes charged to connections with places
  std::size_t alive_ GUARDED_BY(mutex_) = 0;   // connections not closed yet, evicted ones included
  std::size_t peak_ GUARDED_BY(mutex_) = 0;    // of alive_, since the last trim
  std::map<std::string, PeerUse> per_peer_ GUARDED_BY(mutex_);
  std::list<Slot*> strangers_ GUARDED_BY(mutex_);  // oldest first
};

// Connection caps sized from the number of files the process may open (`open_files`): what is left
// after the files the server keeps for itself, within bounds; a reserve of one in eight places for
// clients that show a valid token.
ConnectionLimits limits_for_open_files(std::uint64_t open_files, ConnectionLimits base = {});
// Raises the process's limit on open files to its hard limit; the limit in force afterwards.
std::uint64_t raise_open_file_limit();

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
  mutable mivo_base::Mutex mutex_;
  std::uint64_t used_ GUARDED_BY(mutex_) = 0;
};

}  // namespace mivo_server::server
