/*
 * Opens the listening socket and turns startup failures into one error type. bind_state drives it:
 * it checks the config, tries the configured ports in order through bind_listener, loads TLS
 * material unless plaintext is set, then builds the router from the completed state. Socket
 * helpers throw std::system_error, which bind_state collects per port and converts to a ServeError
 * only when no port was bound.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>

#include "mivo_server/server.hpp"
#include "mivo_server/text.hpp"

namespace mivo_server::server {
namespace {

// Reads errno at the moment of the call, so it must directly follow the failing system call.
std::system_error last_error(const char* what) { return {errno, std::generic_category(), what}; }

// Creates, configures, binds and listens, throwing at the first step that fails; `fd` owns the
// socket throughout, so a throw does not leak it.
mivo_base::UniqueFd bind_one(int family, const sockaddr* addr, socklen_t len, bool dual_stack) {
  mivo_base::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) throw last_error("socket");
  const int on = 1, off = 0;
  // Has to happen before bind. With V6ONLY off, an IPv6 wildcard socket also accepts IPv4 clients;
  // without dual_stack the system's default stays in force.
  if (dual_stack && ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
    throw last_error("setsockopt");
  // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) throw last_error("setsockopt");
  if (::bind(fd.get(), addr, len) != 0) throw last_error("bind");
  if (::listen(fd.get(), 128) != 0) throw last_error("listen");
  return fd;
}

mivo_base::UniqueFd bind_v4(const IpAddr& ip, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // The address bytes are copied as they are, while the port needs htons to reach network order.
  std::memcpy(&sa.sin_addr, ip.bytes().data(), 4);
  return bind_one(AF_INET, reinterpret_cast<const sockaddr*>(&sa), sizeof sa, false);
}

mivo_base::UniqueFd bind_v6(const IpAddr& ip, std::uint16_t port, bool dual_stack) {
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_port = htons(port);
  std::memcpy(&sa.sin6_addr, ip.bytes().data(), 16);
  return bind_one(AF_INET6, reinterpret_cast<const sockaddr*>(&sa), sizeof sa, dual_stack);
}

}  // namespace

mivo_base::UniqueFd bind_listener(const IpAddr& address, std::uint16_t port) {
  if (!address.is_v6() && address.is_unspecified()) {
    try {
      if (const auto any6 = IpAddr::parse("::")) return bind_v6(*any6, port, true);
    } catch (const std::system_error&) {
      return bind_v4(address, port);
    }
  }
  return address.is_v6() ? bind_v6(address, port, false) : bind_v4(address, port);
}

// Returns 0 when the socket's name cannot be read.
std::uint16_t local_port(const mivo_base::UniqueFd& fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

ServeError ServeError::config(config::ConfigError e) {
  ServeError s(Kind::Config);
  s.config_ = std::move(e);
  // Rendered last because text() reads the field set just above; the other factories keep the same
  // order.
  s.what_ = s.text();
  return s;
}
ServeError ServeError::no_port(std::vector<std::uint16_t> ports) {
  ServeError s(Kind::NoPortAvailable);
  s.ports_ = std::move(ports);
  s.what_ = s.text();
  return s;
}
ServeError ServeError::bind(std::error_code e) {
  ServeError s(Kind::Bind);
  s.io_ = e;
  s.what_ = s.text();
  return s;
}
ServeError ServeError::tls(tls::TlsError e) {
  ServeError s(Kind::Tls);
  s.tls_ = std::move(e);
  s.what_ = s.text();
  return s;
}

std::string ServeError::text() const {
  switch (kind_) {
    case Kind::Config:
      return config_ ? config_->text() : std::string();
    case Kind::NoPortAvailable: {
      std::string list;
      // Ports 80 and 443 give "80, 443": the separator is added only once the list has content.
      for (auto p : ports_) list += (list.empty() ? "" : ", ") + std::to_string(p);
      return "none of the configured ports could be bound: [" + list + "]";
    }
    case Kind::Bind:
      return "bind failed: " + io_.message();
    case Kind::Tls:
      return tls_ ? tls_->text() : std::string();
  }
  return {};
}

std::string ServeError::debug() const {
  switch (kind_) {
    case Kind::Config:
      return "Config(" + (config_ ? config_->debug() : std::string()) + ")";
    case Kind::NoPortAvailable: {
      std::string list;
      for (auto p : ports_) list += (list.empty() ? "" : ", ") + std::to_string(p);
      return "NoPortAvailable([" + list + "])";
    }
    case Kind::Bind:
      return "Bind(Os { code: " + std::to_string(io_.value()) +
             ", message: " + text::debug_quoted(io_.message()) + " })";
    case Kind::Tls:
      return "Tls(" + (tls_ ? tls_->debug() : std::string()) + ")";
  }
  return {};
}

std::string BoundServer::address_text() const {
  const auto ip = address.to_string();
  return (address.is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(port);
}

std::string BoundServer::url() const { return (tls ? "https://" : "http://") + address_text(); }

BoundServer bind_state(routes::AppState state, const config::ServerConfig& config) {
  if (auto error = config.validate()) throw ServeError::config(std::move(*error));
  BoundServer bound;
  std::error_code last;
  // The first port that binds wins; a failure is remembered in `last`, overwriting the one before,
  // and the next port is tried.
  for (const auto port : config.ports) {
    try {
      bound.listener = bind_listener(config.bind, port);
      bound.address = config.bind;
      // Port 0 asks the system for a free port; report the one it chose.
      bound.port = port == 0 ? local_port(bound.listener) : port;
      break;
    } catch (const std::system_error& e) {
      last = e.code();
    }
  }
  // A negative descriptor means that no attempt assigned a listener.
  if (bound.listener.get() < 0) {
    if (last == std::errc::address_in_use) throw ServeError::no_port(config.ports);
    throw ServeError::bind(last);
  }
  if (!config.plaintext) {
    const auto ip = config.bind.to_string();
    try {
      bound.tls =
          tls::load_or_generate(config.data_dir / "tls", {"localhost", ip, bound.address.to_string()});
    } catch (const tls::TlsError& e) {
      throw ServeError::tls(e);  // the listener closes with `bound`
    }
  }
  // The state must be complete before it is moved into the router below.
  state.fingerprint = bound.tls ? std::optional<std::string>(bound.tls->fingerprint) : std::nullopt;
  state.bound_port = bound.port;
  bound.router = routes::router(std::move(state));
  return bound;
}

}  // namespace mivo_server::server
