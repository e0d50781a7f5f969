// Calls to outside services (the AI endpoint, lookups) never hold the threads that serve the store,
// nor a thread each: with upstream calls hanging, store-backed routes and other lookups still answer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_server/routes.hpp"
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
  callers.reserve(hanging + 1);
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

// A loopback lookup service: a request whose path holds "/slow" is answered only once released
// (a slow peer), one whose path holds "/flaky" has its first connection closed unanswered, and the
// rest are answered at once. Every answer is {"data":{"path":<the request's path>}}.
class SlowLookups {
 public:
  SlowLookups() {
    const auto listener = mivo_testing::listen_on_loopback(256);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowLookups() {
    stop_ = true;
    thread_.join();
    for (auto& [fd, request] : clients_) ::close(fd);
    ::close(fd_);
  }
  SlowLookups(const SlowLookups&) = delete;
  SlowLookups& operator=(const SlowLookups&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t held() const { return held_; }
  void release() { released_ = true; }

 private:
  void serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (const auto& [fd, request] : clients_) fds.push_back({fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 20);
      if (fds[0].revents & POLLIN)
        if (const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); client >= 0) clients_[client];
      for (std::size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(fds[i].fd);
      std::size_t held = 0;
      for (auto it = clients_.begin(); it != clients_.end();) {
        const auto head_end = it->second.find("\r\n\r\n");
        if (head_end == std::string::npos) {
          ++it;
          continue;
        }
        const auto first_space = it->second.find(' ');
        const std::string path =
            it->second.substr(first_space + 1, it->second.find(' ', first_space + 1) - first_space - 1);
        if (path.find("/slow") != std::string::npos && !released_) {
          ++held;
          ++it;
          continue;
        }
        if (path.find("/flaky") == std::string::npos || flaky_seen_++ > 0) {
          const std::string body = json{{"data", {{"path", path}}}}.dump();
          const std::string reply = "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: " +
                                    std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" + body;
          (void)!::send(it->first, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(it->first);
        it = clients_.erase(it);
      }
      held_ = held;
    }
  }
  void read_from(int fd) {
    char buffer[4096];
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      clients_[fd].append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      ::close(fd);
      clients_.erase(fd);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false}, released_{false};
  std::atomic<std::size_t> held_{0};
  std::size_t flaky_seen_ = 0;          // the serving thread's own
  std::map<int, std::string> clients_;  // the serving thread's own: what each sent so far
  std::thread thread_;
};

// Threads of process `pid`, from /proc.
int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// More slow lookups than the outside pool has threads wait at once on no thread of their own: the
// server's thread count stays put, another lookup and the store routes answer meanwhile, the call
// that fills the last slot is refused, and every slow lookup gets its own answer once the peer replies.
TEST(OutsideCalls, SlowLookupsHoldNoThread) {
  SlowLookups upstream;
  auto options = mivo_testing::Server::plain("tok-0123456789abcdef0123456789abcdef");
  options.env["MIVO_EXTERNAL_ENDPOINT"] = upstream.base_url() + "/";
  mivo_testing::Server s(std::move(options));
  ASSERT_EQ(s.call("POST", "/bookmarks", R"({"id":"b1","url":"https://a.example"})").status, 201);
  // An upstream that drops the first connection unanswered is tried once more, after a pause.
  const auto retried = s.call("GET", "/external/books/flaky");
  ASSERT_EQ(retried.status, 200) << retried.body;
  EXPECT_EQ(retried.js()["data"]["path"], "/external/books/flaky");
  const int threads_before = thread_count(s.child().pid());

  static_assert(routes::kOutsideCalls - 1 > routes::kOutsideThreads);
  const std::size_t slow = routes::kOutsideCalls - 1;
  std::vector<mivo_testing::Reply> replies(slow + 1);
  std::vector<std::thread> callers;
  callers.reserve(slow + 1);
  const auto wait_held = [&](std::size_t count) {
    for (int i = 0; i < 1200 && upstream.held() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return upstream.held();
  };
  for (std::size_t i = 0; i < slow; ++i)
    callers.emplace_back([&, i] { replies[i] = s.call("GET", "/external/books/slow/" + std::to_string(i)); });
  ASSERT_EQ(wait_held(slow), slow);
  EXPECT_LE(thread_count(s.child().pid()), threads_before + 2);

  // Meanwhile another lookup and the store routes answer.
  const auto fast = s.call("GET", "/external/books/fast");
  EXPECT_EQ(fast.status, 200) << fast.body;
  EXPECT_EQ(fast.js()["data"]["path"], "/external/books/fast");
  const auto posted = s.call("POST", "/external/music/find", R"({"q":1})");
  EXPECT_EQ(posted.status, 200) << posted.body;
  for (const char* path : {"/bookmarks", "/bookmarks/b1", "/day-dumps"})
    EXPECT_EQ(s.call("GET", path).status, 200) << path;

  // With every slot taken, one more lookup is refused at once.
  callers.emplace_back([&] { replies[slow] = s.call("GET", "/external/books/slow/last"); });
  ASSERT_EQ(wait_held(slow + 1), slow + 1);
  const auto refused = s.call("GET", "/external/books/fast");
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(refused.js()["error"], "self_hosted_busy");

  upstream.release();
  for (auto& c : callers) c.join();
  for (std::size_t i = 0; i <= slow; ++i) {
    EXPECT_EQ(replies[i].status, 200) << replies[i].body;
    EXPECT_EQ(replies[i].js()["data"]["path"],
              "/external/books/slow/" + (i == slow ? std::string("last") : std::to_string(i)));
  }
}

}  // namespace
}  // namespace mivo_server
