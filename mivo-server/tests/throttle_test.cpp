#include <gtest/gtest.h>

#include "mivo_server/auth.hpp"

namespace mivo_server::auth {
namespace {

using namespace std::chrono_literals;
using Clock = AuthThrottle::Clock;

TEST(AuthThrottle, PeerBlockAfterLimitAndReset) {
  auto t = AuthThrottle::for_auth();
  const auto t0 = Clock::now();
  for (int i = 0; i < 9; ++i) t->observe("1.2.3.4", 401, t0 + i * 1s);
  EXPECT_FALSE(t->blocked_for("1.2.3.4", t0 + 9s));
  for (const unsigned ignored : {400u, 403u, 404u, 429u, 500u}) t->observe("1.2.3.4", ignored, t0 + 9s);
  EXPECT_FALSE(t->blocked_for("1.2.3.4", t0 + 9s));
  t->observe("1.2.3.4", 401, t0 + 9s);
  const auto left = t->blocked_for("1.2.3.4", t0 + 10s);
  ASSERT_TRUE(left);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*left).count(), 59);
  EXPECT_FALSE(t->blocked_for("5.6.7.8", t0 + 10s));
  // After the block the bucket is gone and counting starts over.
  EXPECT_FALSE(t->blocked_for("1.2.3.4", t0 + 70s));
  for (int i = 0; i < 9; ++i) t->observe("1.2.3.4", 401, t0 + 71s);
  t->observe("1.2.3.4", 200, t0 + 72s);  // a success clears the count
  t->observe("1.2.3.4", 404, t0 + 72s);  // ignored
  for (int i = 0; i < 9; ++i) t->observe("1.2.3.4", 401, t0 + 73s);
  EXPECT_FALSE(t->blocked_for("1.2.3.4", t0 + 74s));
  // Failures spread over more than one window never block.
  for (int i = 0; i < 20; ++i) t->observe("9.9.9.9", 401, t0 + i * 7s);
  EXPECT_FALSE(t->blocked_for("9.9.9.9", t0 + 140s));
}

TEST(AuthThrottle, GlobalLimitAcrossPeers) {
  auto t = AuthThrottle::for_pairing();
  const auto t0 = Clock::now();
  for (int i = 0; i < 19; ++i) t->observe("10.0.0." + std::to_string(i), 401, t0);
  t->observe("10.0.1.1", 200, t0);  // one success restarts the count
  for (int i = 0; i < 19; ++i) t->observe("10.0.2." + std::to_string(i), 401, t0);
  EXPECT_FALSE(t->blocked_for("10.9.9.9", t0 + 1s));
  t->observe("10.0.3.1", 401, t0 + 1s);
  EXPECT_TRUE(t->blocked_for("10.9.9.9", t0 + 2s));
  EXPECT_FALSE(t->blocked_for("10.9.9.9", t0 + 602s));
}

// A success known by its address forgets that peer's failures (kept under the address's text) and no
// other's; a caller without an address is one peer, "no address".
TEST(AuthThrottle, SuccessByAddressForgetsThatPeersFailures) {
  for (const auto& [address, other] : {std::pair<std::optional<IpAddr>, std::optional<IpAddr>>{
                                           IpAddr::parse("192.168.1.7"), IpAddr::parse("192.168.1.8")},
                                       {IpAddr::parse("fd00::7"), std::nullopt},
                                       {std::nullopt, IpAddr::parse("10.0.0.1")}}) {
    auto t = AuthThrottle::for_auth();
    const auto t0 = Clock::now();
    for (int i = 0; i < 9; ++i) {
      t->observe(peer_key(address), 401, t0);
      t->observe(peer_key(other), 401, t0);
    }
    t->succeeded(address);
    t->observe(peer_key(address), 401, t0 + 1s);
    t->observe(peer_key(other), 401, t0 + 1s);
    EXPECT_FALSE(t->blocked_for(peer_key(address), t0 + 2s)) << peer_key(address);
    EXPECT_TRUE(t->blocked_for(peer_key(other), t0 + 2s)) << peer_key(other);
  }
}

TEST(AuthThrottle, PeerTableIsBounded) {
  AuthThrottle t(60s, 60s, 10, std::nullopt);
  const auto t0 = Clock::now();
  for (int i = 0; i < 1100; ++i) t.observe("p" + std::to_string(i), 401, t0);
  EXPECT_EQ(t.peer_count(), AuthThrottle::kMaxPeers);
  t.observe("late", 401, t0 + 61s);  // expired windows are pruned to make room
  EXPECT_EQ(t.peer_count(), 1u);
}

TEST(Auth, PeerIsLocal) {
  for (const char* local : {"10.1.2.3", "127.0.0.1", "169.254.1.1", "172.16.0.1", "172.31.255.255",
                            "192.168.0.9", "100.64.0.1", "::1", "fd00::1", "fe80::1", "::ffff:192.168.1.1"})
    EXPECT_TRUE(peer_is_local(*IpAddr::parse(local))) << local;
  for (const char* remote :
       {"0.0.0.0", "8.8.8.8", "172.32.0.1", "100.128.0.1", "2001:db8::1", "::ffff:8.8.8.8", "::"})
    EXPECT_FALSE(peer_is_local(*IpAddr::parse(remote))) << remote;
}

TEST(Auth, ExemptRoutes) {
  EXPECT_TRUE(is_exempt("GET", "/v2/health"));
  EXPECT_TRUE(is_exempt("GET", "/health"));
  EXPECT_TRUE(is_exempt("POST", "/pairing/redeem"));
  EXPECT_TRUE(is_exempt("PUT", "/media/x/upload"));
  EXPECT_TRUE(is_exempt("GET", "/media/a/b/content"));
  EXPECT_FALSE(is_exempt("GET", "/media/x/read-url"));
  EXPECT_FALSE(is_exempt("POST", "/health"));
  EXPECT_FALSE(is_exempt("GET", "/pairing/redeem"));
}

TEST(Auth, ConstantTimeEqAndTooMany) {
  EXPECT_TRUE(constant_time_eq("secret", "secret"));
  EXPECT_FALSE(constant_time_eq("secret", "secreT"));
  EXPECT_FALSE(constant_time_eq("secret", "secret "));
  EXPECT_TRUE(constant_time_eq("", ""));
  const auto r = too_many({"r", "c"}, 0);
  EXPECT_EQ(r.status, 429u);
  EXPECT_EQ(*r.header("retry-after"), "1");
  EXPECT_NE(r.body.find("retry in 1s"), std::string::npos);
}

}  // namespace
}  // namespace mivo_server::auth
