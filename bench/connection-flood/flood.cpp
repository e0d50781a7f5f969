// Connection flood against a server on this machine: keeps <connections> connections open to
// 127.0.0.1:<port>, spread over <sources> loopback source addresses (127.0.0.2 on), each having sent
// only part of a request head (plain) or of a TLS ClientHello (tls), and opens a new one whenever the
// server closes one, for <seconds> seconds and at most 20 times <connections> openings in all. Samples
// the resident memory of process <pid> every 50 ms meanwhile.
//
//   flood <port> <pid> <connections> <sources> <seconds> plain|tls
//
// Prints "opened <n> held <now> peak_held <n> rss_start <MiB> rss_peak <MiB> rss_end <MiB>". Only
// loopback is ever a target.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The resident memory of `pid` in MiB (VmRSS), or -1 when it cannot be read.
double rss_mib(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1;
}

// What each connection sends: a head without its final blank line, or the first bytes of a TLS
// handshake record announcing more than it sends.
std::string_view partial_opening(bool tls) {
  static constexpr char kHead[] = "GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: flood\r\n";
  static constexpr char kHello[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
  return tls ? std::string_view(kHello, sizeof kHello - 1) : std::string_view(kHead, sizeof kHead - 1);
}

struct Flood {
  int epoll = -1;
  std::uint16_t port = 0;
  int sources = 1;
  bool tls = false;
  std::size_t opened = 0, held = 0, peak_held = 0;
  std::vector<int> connected;  // per descriptor: 1 once connected and written

  bool open_one() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7F000002u + static_cast<std::uint32_t>(opened % sources));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS)) {
      ::close(fd);
      return false;
    }
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
    if (static_cast<std::size_t>(fd) >= connected.size()) connected.resize(static_cast<std::size_t>(fd) + 1);
    connected[static_cast<std::size_t>(fd)] = 0;
    ++opened;
    ++held;
    peak_held = std::max(peak_held, held);
    return true;
  }

  // Returns true when the connection was closed.
  bool on_event(int fd, std::uint32_t events) {
    auto& state = connected[static_cast<std::size_t>(fd)];
    if (!(events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP | EPOLLIN)) && (events & EPOLLOUT) && !state) {
      const auto opening = partial_opening(tls);
      if (::send(fd, opening.data(), opening.size(), MSG_NOSIGNAL) < 0) return drop(fd);
      state = 1;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = fd;
      ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
      return false;
    }
    if (events & EPOLLIN) {
      char sink[4096];
      const auto n = ::recv(fd, sink, sizeof sink, 0);
      if (n > 0 && !(events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) return false;  // an answer: read on
    }
    return drop(fd);
  }

  bool drop(int fd) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    --held;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: flood <port> <pid> <connections> <sources> <seconds> plain|tls\n");
    return 2;
  }
  Flood f;
  f.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const std::string pid = argv[2];
  auto want = static_cast<std::size_t>(std::atol(argv[3]));
  f.sources = std::max(1, std::min(250, std::atoi(argv[4])));
  const double seconds = std::atof(argv[5]);
  f.tls = std::string_view(argv[6]) == "tls";

  // As many descriptors as wanted, or as the hard limit allows when it may not be raised.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  rlimit wanted{std::max<rlim_t>(files.rlim_cur, want + 64), std::max<rlim_t>(files.rlim_max, want + 64)};
  if (::setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < want + 64) {
      want = files.rlim_cur > 128 ? static_cast<std::size_t>(files.rlim_cur) - 64 : 64;
      std::fprintf(stderr, "flood: the descriptor limit allows %zu connections\n", want);
    }
  }
  const std::size_t budget = 20 * want;
  f.epoll = ::epoll_create1(EPOLL_CLOEXEC);
  const double rss_start = rss_mib(pid);
  double rss_peak = rss_start;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  auto next_sample = Clock::now();
  std::vector<epoll_event> events(1024);
  while (Clock::now() < end) {
    // Open up to the wanted count, a batch at a time, as long as the budget lasts.
    for (int batch = 0; batch < 512 && f.held < want && f.opened < budget; ++batch)
      if (!f.open_one()) break;
    const int n = ::epoll_wait(f.epoll, events.data(), static_cast<int>(events.size()), 10);
    for (int i = 0; i < n; ++i)
      f.on_event(events[static_cast<std::size_t>(i)].data.fd, events[static_cast<std::size_t>(i)].events);
    if (Clock::now() >= next_sample) {
      const double rss = rss_mib(pid);
      if (rss < 0) {
        std::fprintf(stderr, "flood: process %s is gone\n", pid.c_str());
        return 1;
      }
      rss_peak = std::max(rss_peak, rss);
      next_sample = Clock::now() + std::chrono::milliseconds(50);
    }
  }
  const double rss_end = rss_mib(pid);
  std::printf("opened %zu held %zu peak_held %zu rss_start %.1f rss_peak %.1f rss_end %.1f\n", f.opened,
              f.held, f.peak_held, rss_start, std::max(rss_peak, rss_end), rss_end);
  return 0;
}
