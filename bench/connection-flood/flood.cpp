// Connection flood against a server on this machine: keeps <connections> connections open to
// 127.0.0.1:<port>, spread over <sources> loopback source addresses (127.0.0.2 on), each having sent
// only part of a request head: in the clear (plain), or inside a TLS session whose handshake it
// completed first (tls), or nothing but the first bytes of a TLS ClientHello (hello). It opens a new
// connection whenever the server closes one, for <seconds> seconds and at most 20 times <connections>
// openings in all. Samples the resident memory of process <pid> every 50 ms meanwhile.
//
//   flood <port> <pid> <connections> <sources> <seconds> plain|tls|hello
//
// Prints "opened <n> held <now> peak_held <n> rss_start <MiB> rss_peak <MiB> rss_end <MiB>
// handshakes <n>". Only loopback is ever a target.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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

enum class Mode { plain, tls, hello };

// What each connection sends: a head without its final blank line (in the clear or inside its TLS
// session), or the first bytes of a TLS handshake record announcing more than it sends.
std::string_view partial_opening(Mode mode) {
  static constexpr char kHead[] = "GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: flood\r\n";
  static constexpr char kHello[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
  return mode == Mode::hello ? std::string_view(kHello, sizeof kHello - 1)
                             : std::string_view(kHead, sizeof kHead - 1);
}

struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

struct Flood {
  int epoll = -1;
  std::uint16_t port = 0;
  int sources = 1;
  Mode mode = Mode::plain;
  SSL_CTX* tls = nullptr;  // the client's context (tls)
  std::size_t opened = 0, held = 0, peak_held = 0, handshakes = 0;
  // Per descriptor: 0 connecting, 1 shaking hands (tls), 2 written.
  std::vector<int> connected;
  std::vector<std::unique_ptr<SSL, SslFree>> sessions;  // per descriptor (tls)

  void watch(int fd, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events | EPOLLRDHUP;
    ev.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
  }

  // Moves the handshake on; once done, sends the partial head inside the session. True when the
  // connection was closed.
  bool shake(int fd) {
    auto& ssl = sessions[static_cast<std::size_t>(fd)];
    auto& state = connected[static_cast<std::size_t>(fd)];
    if (!ssl) {
      ssl.reset(SSL_new(tls));
      if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return drop(fd);
      SSL_set_connect_state(ssl.get());
      static constexpr unsigned char kAlpn[] = "\x08http/1.1";
      SSL_set_alpn_protos(ssl.get(), kAlpn, sizeof kAlpn - 1);
      state = 1;
    }
    const int r = SSL_do_handshake(ssl.get());
    if (r != 1) {
      const int e = SSL_get_error(ssl.get(), r);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return drop(fd);
      watch(fd, e == SSL_ERROR_WANT_READ ? EPOLLIN : EPOLLOUT);
      return false;
    }
    ++handshakes;
    const auto opening = partial_opening(mode);
    std::size_t written = 0;
    if (SSL_write_ex(ssl.get(), opening.data(), opening.size(), &written) != 1) return drop(fd);
    state = 2;
    watch(fd, EPOLLIN);
    return false;
  }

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
    if (static_cast<std::size_t>(fd) >= connected.size()) {
      connected.resize(static_cast<std::size_t>(fd) + 1);
      sessions.resize(static_cast<std::size_t>(fd) + 1);
    }
    connected[static_cast<std::size_t>(fd)] = 0;
    ++opened;
    ++held;
    peak_held = std::max(peak_held, held);
    return true;
  }

  // Returns true when the connection was closed.
  bool on_event(int fd, std::uint32_t events) {
    auto& state = connected[static_cast<std::size_t>(fd)];
    if (events & (EPOLLERR | EPOLLHUP)) return drop(fd);
    if (mode == Mode::tls && state < 2) return shake(fd);
    if (!(events & (EPOLLRDHUP | EPOLLIN)) && (events & EPOLLOUT) && !state) {
      const auto opening = partial_opening(mode);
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
      if (auto& ssl = sessions[static_cast<std::size_t>(fd)]) {
        // Session tickets and the like, or an answer: read on; the end of the session: drop.
        std::size_t got = 0;
        const int r = SSL_read_ex(ssl.get(), sink, sizeof sink, &got);
        if (r == 1 || SSL_get_error(ssl.get(), r) == SSL_ERROR_WANT_READ) return false;
        return drop(fd);
      }
      const auto n = ::recv(fd, sink, sizeof sink, 0);
      if (n > 0 && !(events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) return false;  // an answer: read on
    }
    return drop(fd);
  }

  bool drop(int fd) {
    sessions[static_cast<std::size_t>(fd)].reset();
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    --held;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: flood <port> <pid> <connections> <sources> <seconds> plain|tls|hello\n");
    return 2;
  }
  // A session write to a connection the server closed is an error to the flood, not its end.
  std::signal(SIGPIPE, SIG_IGN);
  Flood f;
  f.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const std::string pid = argv[2];
  auto want = static_cast<std::size_t>(std::atol(argv[3]));
  f.sources = std::max(1, std::min(250, std::atoi(argv[4])));
  const double seconds = std::atof(argv[5]);
  const std::string_view mode = argv[6];
  f.mode = mode == "tls" ? Mode::tls : mode == "hello" ? Mode::hello : Mode::plain;
  if (mode != "tls" && mode != "hello" && mode != "plain") {
    std::fprintf(stderr, "flood: unknown mode %s\n", argv[6]);
    return 2;
  }
  // The server's certificate is its own, self-signed: the flood does not check it. Idle sessions
  // give their buffers back, so the flood's own memory stays small.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return 1;
  SSL_CTX_set_mode(context.get(), SSL_MODE_RELEASE_BUFFERS);
  f.tls = context.get();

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
  std::printf("opened %zu held %zu peak_held %zu rss_start %.1f rss_peak %.1f rss_end %.1f handshakes %zu\n",
              f.opened, f.held, f.peak_held, rss_start, std::max(rss_peak, rss_end), rss_end, f.handshakes);
  return 0;
}
