// Binding and serving. bind_state runs on the main thread before any runtime
// exists: it validates the configuration, binds the first free port of the
// ladder, loads or makes the TLS material and builds the router. serve then
// accepts connections (TLS with ALPN h2/http/1.1, or plain HTTP on loopback),
// speaking HTTP/1.1 and HTTP/2, on a multi-thread I/O runtime until the
// process ends.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "mivo_base/unique_fd.hpp"
#include "mivo_server/config.hpp"
#include "mivo_server/connection_limits.hpp"
#include "mivo_server/ip.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/tls.hpp"

namespace mivo_server::server {

class ServeError : public std::exception {
 public:
  enum class Kind { Config, NoPortAvailable, Bind, Tls };
  static ServeError config(config::ConfigError e);
  static ServeError no_port(std::vector<std::uint16_t> ports);
  static ServeError bind(std::error_code e);
  static ServeError tls(tls::TlsError e);

  Kind kind() const { return kind_; }
  std::string text() const;
  std::string debug() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  explicit ServeError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::optional<config::ConfigError> config_;
  std::vector<std::uint16_t> ports_;
  std::error_code io_;
  std::optional<tls::TlsError> tls_;
  std::string what_;  // text()
};

struct BoundServer {
  std::optional<tls::TlsMaterial> tls;
  IpAddr address;
  std::uint16_t port = 0;
  std::shared_ptr<const routes::Router> router;
  mivo_base::UniqueFd listener;

  // "127.0.0.1:8675" or "[::1]:8675".
  std::string address_text() const;
  // "https://" or "http://" followed by address_text().
  std::string url() const;
};

// Binds one listening socket at the address and port (dual stack with an IPv4
// fallback for the unspecified address). Throws std::system_error.
mivo_base::UniqueFd bind_listener(const IpAddr& address, std::uint16_t port);
// The port a bound socket holds.
std::uint16_t local_port(const mivo_base::UniqueFd& fd);

// Throws ServeError.
BoundServer bind_state(routes::AppState state, const config::ServerConfig& config);

struct ServeOptions {
  bool tls_debug = false;
  unsigned threads = 0;  // 0: one per hardware thread
  ConnectionLimits limits;
};

// A server ready to accept: the listener is registered with the I/O runtime
// and, with TLS, the certificate and key are loaded into the TLS configuration.
class Serving {
 public:
  virtual ~Serving() = default;
  // Accepts and serves until the process ends.
  [[noreturn]] virtual void run() = 0;
};

// Throws std::system_error when the listener or the TLS configuration cannot be set up.
std::unique_ptr<Serving> prepare_serving(BoundServer server, ServeOptions options);

}  // namespace mivo_server::server
