// Calls to outside services (the AI endpoint, lookups) never hold the threads that serve the store:
// with upstream calls hanging, store-backed routes still answer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_testing/loopback.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

using nlohmann::json;

// A loopback listener that accepts every connection and never answers, until released.
class SilentUpstream {
 public:
  SilentUpstream() {
    const auto listener = mivo_testing::listen_on_loopback(128);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        mivo_base::MutexLock lock(mutex_);
        held_.push_back(client);
      }
    });
  }
  ~SilentUpstream() {
    release();
    ::close(fd_);
  }
  SilentUpstream(const SilentUpstream&) = delete;
  SilentUpstream& operator=(const SilentUpstream&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t held() const {
    mivo_base::MutexLock lock(mutex_);
    return held_.size();
  }
  // Stops accepting and closes every held connection: the waiting calls fail at once.
  void release() {
    if (stop_.exchange(true)) return;
    thread_.join();
    mivo_base::MutexLock lock(mutex_);
    for (int c : held_) ::close(c);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable mivo_base::Mutex mutex_;
  std::vector<int> held_ GUARDED_BY(mutex_);
  std::thread thread_;
};

TEST(OutsideCalls, StoreRoutesAnswerWhileEveryUpstreamCallHangs) {
  SilentUpstream upstream;
  auto options = mivo_testing::Server::plain("tok-0123456789abcdef0123456789abcdef",
                                             {"--ai-endpoint", upstream.base_url() + "/v1"});
  mivo_testing::Server s(std::move(options));
  ASSERT_EQ(s.call("POST", "/bookmarks", R"({"id":"b1","url":"https://a.example"})").status, 201);

  // More hanging calls than the store has threads (one per hardware thread).
  const std::size_t hanging = std::max<std::size_t>(2, std::thread::hardware_concurrency()) + 2;
  std::atomic<std::size_t> finished{0};
  std::vector<long> statuses(hanging + 1, 0);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < hanging; ++i)
    callers.emplace_back([&, i] {
      statuses[i] = s.call("POST", "/chat/ask", R"({"message":"anything new?"})").status;
      ++finished;
    });
  callers.emplace_back([&] {
    statuses[hanging] = s.call("POST", "/plans/generate", R"({"sourceBookmarkIds":["b1"]})").status;
    ++finished;
  });
  // Bounded wait for every call to reach the upstream.
  for (int i = 0; i < 1200 && upstream.held() < hanging + 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(upstream.held(), hanging + 1);

  // The store routes answer now, while every upstream call is still waiting.
  for (const char* path : {"/bookmarks", "/bookmarks/b1", "/collections/trips/records", "/day-dumps"}) {
    const auto r = s.call("GET", path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
  }
  EXPECT_EQ(s.call("PATCH", "/bookmarks/b1", R"({"title":"still writable"})").status, 200);
  EXPECT_EQ(finished, 0u);
  EXPECT_EQ(upstream.held(), hanging + 1);

  upstream.release();
  for (auto& c : callers) c.join();
  for (const long status : statuses) EXPECT_EQ(status, 502);
}

}  // namespace
}  // namespace mivo_server
