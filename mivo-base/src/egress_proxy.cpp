#include "mivo_base/egress_proxy.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "mivo_base/ascii.hpp"
#include "mivo_base/unique_fd.hpp"

namespace mivo_base::egress {
namespace {

constexpr std::size_t kMaxHead = std::size_t{16} * 1024;
constexpr int kPollMs = 100;
constexpr int kIdleLimitMs = 60000;  // a connection quiet this long is closed

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void refuse(int fd, std::string_view status) {
  send_all(fd, "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// The address of a resolved entry.
std::optional<Address> address_of(const addrinfo& a) {
  if (a.ai_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(a.ai_addr);
    Address out;
    std::memcpy(out.bytes.data(), &in4->sin_addr, 4);
    return out;
  }
  if (a.ai_family == AF_INET6) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(a.ai_addr)->sin6_addr, 16);
    return Address::v6_from(bytes);
  }
  return std::nullopt;
}

// A port of one to five digits, 1 to 65535.
std::optional<std::uint16_t> port_number(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii::lower);
  return out;
}

// Host and port of "host:port", "[v6]:port" or "host" (then `default_port`).
std::optional<std::pair<std::string, std::string>> split_authority(std::string_view authority,
                                                                   std::string_view default_port) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port = default_port;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::make_pair(std::string(host), std::string(port));
}

// Relays bytes both ways until either side closes, the proxy stops or the link idles too long.
void splice(int a, int b, const std::atomic<bool>& stop) {
  std::array<char, 16384> buffer{};
  int idle = 0;
  while (!stop && idle < kIdleLimitMs) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    const int ready = ::poll(fds, 2, kPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) {
      idle += kPollMs;
      continue;
    }
    idle = 0;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const auto n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      if (!send_all(fds[1 - i].fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return;
    }
  }
}

}  // namespace

std::vector<Address> resolve_system(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
  std::vector<Address> out;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    // An entry that cannot be read is kept as the unspecified address, which no rule allows.
    out.push_back(address_of(*a).value_or(Address()));
  }
  return out;
}

EgressProxy::EgressProxy(Allow allow, Resolve resolve)
    : allow_(allow ? std::move(allow) : Allow(&address::is_public)),
      resolve_(resolve ? std::move(resolve) : Resolve(&resolve_system)) {
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_) throw std::system_error(errno, std::generic_category(), "egress proxy socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_.get(), 64) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::system_error(errno, std::generic_category(), "egress proxy listen");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

EgressProxy::~EgressProxy() {
  stop_ = true;
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    MutexLock lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

void EgressProxy::accept_loop() {
  while (!stop_) {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int client = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    try {
      MutexLock lock(mutex_);
      connections_.emplace_back([this, client] { serve(client); });
    } catch (const std::system_error&) {
      ::close(client);
    }
  }
}

int EgressProxy::connect_checked(const std::string& host, const std::string& port_text) {
  const auto port = port_number(port_text);
  if (!port) return -1;
  const std::vector<Address> addresses = resolve_(host);
  if (addresses.empty()) return -1;
  // Every address the name has must be allowed, so no answer order can reach a local one.
  for (const Address& address : addresses) {
    if (!allow_(address)) {
      ++refused_;
      return -2;
    }
  }
  // The connection goes to an address that was checked, never to a second lookup of the name.
  for (const Address& address : addresses) {
    sockaddr_storage target{};
    socklen_t length = 0;
    if (address.v6) {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(target);
      in6.sin6_family = AF_INET6;
      in6.sin6_port = htons(*port);
      std::memcpy(&in6.sin6_addr, address.bytes.data(), 16);
      length = sizeof in6;
    } else {
      auto& in4 = reinterpret_cast<sockaddr_in&>(target);
      in4.sin_family = AF_INET;
      in4.sin_port = htons(*port);
      std::memcpy(&in4.sin_addr, address.bytes.data(), 4);
      length = sizeof in4;
    }
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), length) == 0) return fd;
    ::close(fd);
  }
  return -1;
}

void EgressProxy::serve(int client_fd) {
  const mivo_base::UniqueFd client(client_fd);
  std::string head;
  std::array<char, 4096> buffer{};
  std::size_t end = std::string::npos;
  int waited = 0;
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    if (stop_ || head.size() > kMaxHead || waited > kIdleLimitMs) return;
    pollfd p{client.get(), POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) {
      waited += kPollMs;
      continue;
    }
    const auto n = ::recv(client.get(), buffer.data(), buffer.size(), 0);
    if (n <= 0) return;
    head.append(buffer.data(), static_cast<std::size_t>(n));
  }
  const std::string rest = head.substr(end + 4);
  head.resize(end + 2);
  const auto line_end = head.find("\r\n");
  const std::string_view line(head.data(), line_end);
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return refuse(client.get(), "400 Bad Request");
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);

  std::optional<std::pair<std::string, std::string>> destination;
  std::string forwarded;
  if (method == "CONNECT") {
    destination = split_authority(target, "443");
  } else if (ascii_lower(target.substr(0, 7)) == "http://") {
    const std::string_view after = target.substr(7);
    const auto path_start = after.find_first_of("/?#");
    destination = split_authority(after.substr(0, path_start), "80");
    std::string path = path_start == std::string_view::npos ? "/" : std::string(after.substr(path_start));
    if (path.front() != '/') path.insert(0, "/");
    forwarded = std::string(method) + " " + path + " " + std::string(version) + "\r\n";
    // The header lines go on as sent, less the proxy's own.
    std::string_view lines = std::string_view(head).substr(line_end + 2);
    while (!lines.empty()) {
      const auto eol = lines.find("\r\n");
      const std::string_view header = lines.substr(0, eol + 2);
      lines.remove_prefix(eol + 2);
      const std::string lower = ascii_lower(header.substr(0, header.find(':')));
      if (lower == "proxy-connection" || lower == "proxy-authorization") continue;
      forwarded += header;
    }
    forwarded += "\r\n" + rest;
  } else {
    return refuse(client.get(), "400 Bad Request");
  }
  if (!destination) return refuse(client.get(), "400 Bad Request");

  const int upstream_fd = connect_checked(destination->first, destination->second);
  if (upstream_fd == -2) return refuse(client.get(), "403 Forbidden");
  if (upstream_fd < 0) return refuse(client.get(), "502 Bad Gateway");
  const mivo_base::UniqueFd upstream(upstream_fd);
  if (method == "CONNECT") {
    if (!send_all(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n")) return;
    if (!rest.empty() && !send_all(upstream.get(), rest)) return;
  } else if (!send_all(upstream.get(), forwarded)) {
    return;
  }
  splice(client.get(), upstream.get(), stop_);
}

}  // namespace mivo_base::egress
