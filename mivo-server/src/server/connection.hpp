// Internal to the serving units: the connection runners for HTTP/1.1 and
// HTTP/2 over a plain or TLS stream. Every handler of one connection runs on
// that connection's strand; answers made on other threads are posted back.
#pragma once

#include "asio_pch.hpp"

#include <memory>
#include <optional>
#include <string>

#include "mivo_server/ip.hpp"
#include "mivo_server/routes.hpp"

namespace mivo_server::server::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using PlainStream = tcp::socket;
using TlsStream = asio::ssl::stream<tcp::socket>;

inline constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

struct ConnectionContext {
  std::shared_ptr<const routes::Router> router;
  std::optional<IpAddr> peer;
  bool tls_debug = false;
};

// `initial` holds bytes already read from the stream.
template <class Stream>
void run_http1(std::unique_ptr<Stream> stream, std::string initial, ConnectionContext context);
template <class Stream>
void run_http2(std::unique_ptr<Stream> stream, std::string initial, ConnectionContext context);

// Closes the stream (TLS: after a best-effort close_notify).
void close_stream(PlainStream& stream);
void close_stream(TlsStream& stream);

}  // namespace mivo_server::server::detail
