/*
 * Counts failed authentications in one global bucket and one bucket per peer key, and turns the
 * counts into temporary blocks. blocked_for reads the blocks, observe moves the counters from a
 * response status, and succeeded feeds observe a 200. Each kind of bucket has its own mutex and
 * the two are not held together, while two atomic flags let the success path skip the locks when
 * nothing is recorded. The free functions classify peers and requests, compare secrets and build
 * the 429 answer.
 */
#include <algorithm>

#include "mivo_base/mutex.hpp"
#include "mivo_server/auth.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server::auth {

std::optional<AuthThrottle::Clock::duration> AuthThrottle::blocked_for(const std::string& peer,
                                                                       Clock::time_point now) {
  if (global_limit_) {
    mivo_base::MutexLock lock(global_mutex_);
    if (global_ && global_->blocked_until) {
      if (now < *global_->blocked_until) return *global_->blocked_until - now;
      // An expired block drops the whole bucket, so the next 401 counts as the first of a new
      // window instead of blocking again at once.
      global_.reset();
    }
  }
  mivo_base::MutexLock lock(peers_mutex_);
  const auto it = peers_.find(peer);
  if (it != peers_.end() && it->second.blocked_until) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): checked above through the same iterator
    if (now < *it->second.blocked_until) return *it->second.blocked_until - now;
    peers_.erase(it);
  }
  return std::nullopt;
}

void AuthThrottle::observe(const std::string& peer, unsigned status, Clock::time_point now) {
  if (status >= 200 && status <= 299) {
    // Most answers find nothing recorded: they take no lock (every loop answers through here).
    if (global_held_.load(std::memory_order_acquire)) {
      mivo_base::MutexLock lock(global_mutex_);
      global_.reset();
      global_held_.store(false, std::memory_order_release);
    }
    if (peers_held_.load(std::memory_order_acquire)) {
      mivo_base::MutexLock lock(peers_mutex_);
      // A success clears the global count but only this peer's own bucket; the flag stays up while
      // other peers are recorded.
      peers_.erase(peer);
      peers_held_.store(!peers_.empty(), std::memory_order_release);
    }
    return;
  }
  // Only failed authentication counts; a 403 answers a caller already known.
  if (status != 401) return;
  if (global_limit_) {
    mivo_base::MutexLock lock(global_mutex_);
    if (!global_ || now - global_->started >= window_) {
      // This bucket starts at 1 because it already counts the current failure; a peer's bucket
      // below starts at 0 and is incremented afterwards.
      global_ = Bucket{now, std::nullopt, 1};
    } else if (global_->failures < UINT32_MAX) {
      ++global_->failures;
    }
    if (global_->failures >= *global_limit_) global_->blocked_until = now + block_;
    global_held_.store(true, std::memory_order_release);
  }
  mivo_base::MutexLock lock(peers_mutex_);
  // At the cap only a peer not yet recorded triggers the sweep. It removes buckets that are
  // unblocked and past their window, and if none can go the new peer gets no bucket.
  if (peers_.size() >= kMaxPeers && peers_.find(peer) == peers_.end()) {
    std::erase_if(peers_, [&](const auto& entry) {
      const Bucket& b = entry.second;
      const bool blocked = b.blocked_until && *b.blocked_until > now;
      return !blocked && now - b.started >= window_;
    });
    if (peers_.size() >= kMaxPeers) return;
  }
  auto& bucket = peers_.try_emplace(peer, Bucket{now, std::nullopt, 0}).first->second;
  peers_held_.store(true, std::memory_order_release);
  if (now - bucket.started >= window_) bucket = Bucket{now, std::nullopt, 0};
  ++bucket.failures;
  if (bucket.failures >= peer_limit_) bucket.blocked_until = now + block_;
}

void AuthThrottle::succeeded(const std::optional<IpAddr>& peer) {
  if (!global_held_.load(std::memory_order_acquire) && !peers_held_.load(std::memory_order_acquire)) return;
  observe(peer_key(peer), 200);
}

std::size_t AuthThrottle::peer_count() {
  mivo_base::MutexLock lock(peers_mutex_);
  return peers_.size();
}

std::string peer_key(const std::optional<IpAddr>& peer) { return peer ? peer->to_string() : "no address"; }

bool peer_is_local(const IpAddr& ip) {
  if (auto v4 = ip.mapped_v4()) return peer_is_local(*v4);
  const auto& b = ip.bytes();
  if (!ip.is_v6()) {
    // The masks cover ranges that end inside a byte: 172.31 matches because 31 & 0xf0 is 16, while
    // 172.32 gives 32; 100.127 matches because 127 & 0xc0 is 64.
    return b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) ||
           (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 100 && (b[1] & 0xc0) == 64);
  }
  return ip.is_loopback() || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

bool is_exempt(std::string_view method, std::string_view path) {
  if (text::starts_with(path, "/v2")) path.remove_prefix(3);
  if (method == "GET" && path == "/health") return true;
  if (method == "POST" && path == "/pairing/redeem") return true;
  if (method == "PUT" && text::starts_with(path, "/media/") && text::ends_with(path, "/upload")) return true;
  return method == "GET" && text::starts_with(path, "/media/") && text::ends_with(path, "/content") &&
         path.size() > 7;
}

bool constant_time_eq(std::string_view a, std::string_view b) {
  // Both digests have the same length whatever the inputs, and the loop gathers differences
  // without stopping at the first.
  const auto da = util::sha256(a);
  const auto db = util::sha256(b);
  unsigned char diff = 0;
  for (std::size_t i = 0; i < da.size(); ++i) diff = static_cast<unsigned char>(diff | (da[i] ^ db[i]));
  const volatile unsigned char lengths_differ = a.size() != b.size();
  return (diff | lengths_differ) == 0;
}

http::Response too_many(const envelope::RequestIds& ids, std::int64_t seconds) {
  // Less than one second left still tells the client to wait 1.
  const auto n = std::max<std::int64_t>(seconds, 1);
  auto r =
      envelope::ServerApiError(ids, 429, "too_many_auth_failures",
                               "Too many failed authentication attempts; retry in " + std::to_string(n) + "s")
          .to_response();
  r.set_header("retry-after", std::to_string(n));
  return r;
}

}  // namespace mivo_server::auth
