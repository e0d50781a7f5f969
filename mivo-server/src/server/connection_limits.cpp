#include "mivo_server/connection_limits.hpp"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "mivo_base/mutex.hpp"

namespace mivo_server::server {
namespace {

// Open files the server keeps for itself (store, media, logs, outside calls) before connections.
constexpr std::uint64_t kFilesKept = 128;
// Bounds on the total connection cap, whatever the open-file limit allows: every open connection
// (TLS above all) holds memory of its own.
constexpr std::uint64_t kMinConnections = 64;
constexpr std::uint64_t kMaxConnections = 4096;

// After this many connections at once, the memory they held is handed back as they close.
constexpr std::size_t kTrimAfterPeak = 64;

// Requests and answers at least this large are followed by a trim: a JSON text's parsed form takes
// tens of times its size, and without a trim the allocator keeps what it freed.
constexpr std::uint64_t kTrimAfter = 256ull * 1024;

constexpr int kOwnMappingFrom = 4 << 20;
constexpr int kArenas = 2;
constexpr int kKeptFreeHeap = 4 << 20;

}  // namespace

// mallopt is not thread-safe: this runs before any other thread does.
// NOLINTBEGIN(concurrency-mt-unsafe)
void tune_allocator() {
  // Blocks of a few MiB and more get their own mapping, which goes back to the system when freed; a
  // fixed threshold keeps it that way. Answers of a few hundred KiB (a list page) reuse heap memory
  // instead of mapping, faulting in and unmapping fresh pages on every request.
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  // Without a cap, each thread that allocates gets an arena of its own, and each keeps what it
  // freed: tens of pool and I/O threads held several times the memory in use. A request's memory is
  // short-lived, so two arenas are enough for threads to seldom wait on one another.
  ::mallopt(M_ARENA_MAX, kArenas);
  // Freed heap is kept up to this much per arena, enough for the next few answers.
  ::mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
  // Where malloc is not the C library's (a sanitizer's, a preloaded allocator), the library's own
  // allocator is set up by the first trim, and that set-up is not safe against a second thread's
  // trim: the I/O threads' first trims, often at once as a flood's bodies time out together, read
  // its bins half made. Set it up here, on one thread.
  ::malloc_trim(0);
}
// NOLINTEND(concurrency-mt-unsafe)

void release_freed_memory_after(std::uint64_t bytes) {
  if (bytes >= kTrimAfter) ::malloc_trim(0);
}

ConnectionGate::Slot::Slot(std::shared_ptr<ConnectionGate> gate, std::string peer)
    : gate_(std::move(gate)), peer_(std::move(peer)) {}

ConnectionGate::Slot::~Slot() { gate_->leave(*this); }

void ConnectionGate::Slot::authenticated() {
  // Every request of a client's connection says so; only its first changes anything.
  if (authenticated_.load(std::memory_order_acquire)) return;
  mivo_base::MutexLock lock(gate_->mutex_);
  if (authenticated_.load(std::memory_order_relaxed) || evicted_) return;
  authenticated_.store(true, std::memory_order_release);
  gate_->strangers_.erase(stranger_);
}

// An eviction that reads the flag just before it is set closes a connection that has only begun a
// request, as it would have with a lock: the close reaches the connection after either way.
void ConnectionGate::Slot::set_busy(bool busy) { busy_.store(busy, std::memory_order_relaxed); }

void ConnectionGate::Slot::on_evict(std::function<void()> close) {
  mivo_base::MutexLock lock(gate_->mutex_);
  close_ = std::move(close);
}

bool ConnectionGate::Slot::hold(std::uint64_t bytes) {
  // A kept-alive connection's buffers mostly stay as they were from one request to the next. Only
  // this thread writes `held_`, so it reads it without the lock; an evicted slot keeps its figure.
  if (bytes == held_) return true;
  mivo_base::MutexLock lock(gate_->mutex_);
  if (evicted_) return bytes <= held_;
  auto& use = gate_->per_peer_[peer_];
  if (bytes > held_) {
    const auto more = bytes - held_;
    if (more > gate_->bytes_.total - gate_->held_ || more > gate_->bytes_.per_peer - use.bytes) return false;
  }
  gate_->held_ = gate_->held_ - held_ + bytes;
  use.bytes = use.bytes - held_ + bytes;
  held_ = bytes;
  return true;
}

std::unique_ptr<ConnectionGate::Slot> ConnectionGate::enter(const std::string& peer, std::uint64_t bytes) {
  std::vector<std::function<void()>> close_evicted;
  std::unique_ptr<Slot> slot;
  {
    mivo_base::MutexLock lock(mutex_);
    if (const auto it = per_peer_.find(peer);
        it != per_peer_.end() && (it->second.count >= max_per_peer_ || it->second.bytes > bytes_.per_peer ||
                                  bytes > bytes_.per_peer - it->second.bytes))
      return nullptr;
    // Idle strangers make room while the count or the bytes are over; the first is closed for the
    // count, as many as it takes for the bytes.
    while (total_ >= max_total_ || strangers_.size() >= max_strangers_ || held_ > bytes_.total ||
           bytes > bytes_.total - held_) {
      Slot* evicted = evict_locked();
      if (!evicted) break;
      close_evicted.push_back(std::move(evicted->close_));
    }
    const bool room = total_ < max_total_ && strangers_.size() < max_strangers_ && held_ <= bytes_.total &&
                      bytes <= bytes_.total - held_;
    if (room) {
      auto& use = per_peer_[peer];
      ++use.count;
      use.bytes += bytes;
      held_ += bytes;
      ++total_;
      peak_ = std::max(peak_, ++alive_);
      slot = std::make_unique<Slot>(shared_from_this(), peer);
      slot->base_ = bytes;
      slot->stranger_ = strangers_.insert(strangers_.end(), slot.get());
    }
  }
  for (auto& close : close_evicted)
    if (close) close();
  return slot;
}

ConnectionGate::Slot* ConnectionGate::evict_locked() {
  const auto it = std::find_if(strangers_.begin(), strangers_.end(),
                               [](const Slot* s) { return !s->busy_.load(std::memory_order_relaxed); });
  if (it == strangers_.end()) return nullptr;
  Slot* slot = *it;
  strangers_.erase(it);
  release_locked(*slot);
  slot->evicted_ = true;
  return slot;
}

void ConnectionGate::release_locked(Slot& slot) {
  --total_;
  const auto charged = slot.base_ + slot.held_;
  held_ -= charged;
  if (const auto peer = per_peer_.find(slot.peer_); peer != per_peer_.end()) {
    peer->second.bytes -= charged;
    if (--peer->second.count == 0) per_peer_.erase(peer);
  }
}

void ConnectionGate::leave(Slot& slot) {
  bool trim = false;
  {
    mivo_base::MutexLock lock(mutex_);
    --alive_;
    trim = drained_locked();
    if (!slot.evicted_) {  // an evicted slot's counts went with the eviction
      if (!slot.authenticated_.load(std::memory_order_relaxed)) strangers_.erase(slot.stranger_);
      release_locked(slot);
    }
  }
  // The connection's own memory is freed by now only in part (its stream goes after its place);
  // what a flood left behind is returned on the way down, a few times at most.
  if (trim) ::malloc_trim(0);
}

bool ConnectionGate::drained_locked() {
  if (peak_ < kTrimAfterPeak || alive_ > peak_ / 2) return false;
  peak_ = alive_;
  return true;
}

std::size_t ConnectionGate::open() const {
  mivo_base::MutexLock lock(mutex_);
  return total_;
}

std::uint64_t ConnectionGate::held() const {
  mivo_base::MutexLock lock(mutex_);
  return held_;
}

ConnectionLimits limits_for_open_files(std::uint64_t open_files, ConnectionLimits base) {
  const std::uint64_t usable = open_files > kFilesKept ? open_files - kFilesKept : 0;
  base.max_connections = static_cast<std::size_t>(std::clamp(usable, kMinConnections, kMaxConnections));
  base.reserved_connections = base.max_connections / 8;
  base.max_connections_per_peer = std::min(base.max_connections_per_peer, base.max_connections / 2);
  return base;
}

std::uint64_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? kMaxConnections + kFilesKept : limit.rlim_cur;
}

BodyBudget::Reservation::Reservation(std::shared_ptr<BodyBudget> budget, std::uint64_t bytes)
    : budget_(std::move(budget)), bytes_(bytes) {}

BodyBudget::Reservation::~Reservation() {
  budget_->give_back(bytes_);
  // The body's memory was freed before this.
  release_freed_memory_after(bytes_);
}

bool BodyBudget::Reservation::grow(std::uint64_t more) {
  if (!budget_->take(more)) return false;
  bytes_ += more;
  return true;
}

std::unique_ptr<BodyBudget::Reservation> BodyBudget::reserve(std::uint64_t bytes) {
  if (!take(bytes)) return nullptr;
  return std::make_unique<Reservation>(shared_from_this(), bytes);
}

bool BodyBudget::take(std::uint64_t bytes) {
  mivo_base::MutexLock lock(mutex_);
  if (bytes > limit_ - used_) return false;
  used_ += bytes;
  return true;
}

void BodyBudget::give_back(std::uint64_t bytes) {
  mivo_base::MutexLock lock(mutex_);
  used_ -= bytes;
}

std::uint64_t BodyBudget::in_use() const {
  mivo_base::MutexLock lock(mutex_);
  return used_;
}

}  // namespace mivo_server::server
