// Authentication pieces of the request guard: the failed-authentication
// throttle, the local-peer and exempt-route rules, constant-time comparison
// and the caller's Credential. AuthThrottle is shared by all threads; its two
// mutexes are never held together. The rest is pure.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mivo_base/mutex.hpp"
#include "mivo_server/envelope.hpp"
#include "mivo_server/ip.hpp"

namespace mivo_server::auth {

struct MacCredential {};
struct DeviceCredential {
  std::string device_id;
};
using Credential = std::variant<MacCredential, DeviceCredential>;

class AuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxPeers = 1024;

  AuthThrottle(Clock::duration window, Clock::duration block, std::uint32_t peer_limit,
               std::optional<std::uint32_t> global_limit)
      : window_(window), block_(block), peer_limit_(peer_limit), global_limit_(global_limit) {}

  // The throttle for every route but pairing redemption.
  static std::shared_ptr<AuthThrottle> for_auth() {
    return std::make_shared<AuthThrottle>(std::chrono::seconds(60), std::chrono::seconds(60), 10,
                                          std::nullopt);
  }
  // The pairing-redemption throttle.
  static std::shared_ptr<AuthThrottle> for_pairing() {
    return std::make_shared<AuthThrottle>(std::chrono::seconds(600), std::chrono::seconds(600), 5, 20);
  }

  std::optional<Clock::duration> blocked_for(const std::string& peer) {
    return blocked_for(peer, Clock::now());
  }
  void observe(const std::string& peer, unsigned status) { observe(peer, status, Clock::now()); }
  std::optional<Clock::duration> blocked_for(const std::string& peer, Clock::time_point now);
  void observe(const std::string& peer, unsigned status, Clock::time_point now);
  // A success of `peer`, as observe with a 2xx status; the peer's key is made only when the
  // throttle holds a failure to forget.
  void succeeded(const std::optional<IpAddr>& peer);
  std::size_t peer_count();

 private:
  struct Bucket {
    Clock::time_point started;
    std::optional<Clock::time_point> blocked_until;
    std::uint32_t failures = 0;
  };
  const Clock::duration window_, block_;
  const std::uint32_t peer_limit_;
  const std::optional<std::uint32_t> global_limit_;
  mivo_base::Mutex peers_mutex_;
  std::map<std::string, Bucket> peers_ GUARDED_BY(peers_mutex_);
  mivo_base::Mutex global_mutex_;
  std::optional<Bucket> global_ GUARDED_BY(global_mutex_);
  // Whether `peers_` or `global_` may hold anything, each written under its mutex: a success with
  // nothing to reset reads these and takes no lock.
  std::atomic<bool> peers_held_{false};
  std::atomic<bool> global_held_{false};
};

// The throttle key of a connection: its remote IP, or "no address".
std::string peer_key(const std::optional<IpAddr>& peer);
bool peer_is_local(const IpAddr& ip);
bool is_exempt(std::string_view method, std::string_view path);
bool constant_time_eq(std::string_view a, std::string_view b);
http::Response too_many(const envelope::RequestIds& ids, std::int64_t seconds);

}  // namespace mivo_server::auth
