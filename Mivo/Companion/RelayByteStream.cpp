/*
 * Carries the relay's bytes over plain TCP or TLS behind one ByteTransport interface, so callers
 * need not know which they hold. StreamTransport passes reads, writes and teardown to a Beast
 * stream, with each completion handler bound to that stream's executor; the two subclasses add how
 * to connect. The handlers refer to the transport or its stream without owning it, so it must
 * outlive its pending operations.
 */
#include "Companion/RelayByteStream.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <stdexcept>

namespace mivo::relay {

namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// The system's roots, and only verified peers; set before any stream is made from it.
asio::ssl::context clientContext() {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_default_verify_paths();
  tls.set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

// `done` as a handler that runs on `executor`: the stream's operations post their ends, which a
// type-erased handler's own executor cannot take.
template <class Executor, class... Args>
auto onExecutor(const Executor& executor, asio::any_completion_handler<void(Args...)> done) {
  // The type-erased handler can only be moved and is called once, hence the mutable lambda that
  // calls it as an rvalue.
  return asio::bind_executor(executor,
                             [done = std::move(done)](Args... args) mutable { std::move(done)(args...); });
}

// What plain and TLS connections do alike, over the stream type that tells them apart.
template <class Stream>
class StreamTransport : public ByteTransport {
 public:
  template <class... Args>
  explicit StreamTransport(Args&&... args) : stream_(std::forward<Args>(args)...) {}

  asio::any_io_executor executor() override { return stream_.get_executor(); }
  void readSome(asio::mutable_buffer into, IoHandler done) override {
    stream_.async_read_some(into, onExecutor(stream_.get_executor(), std::move(done)));
  }
  // `kept` holds only the list of pointers and lengths; the bytes stay the caller's and must
  // remain valid until done runs. n may be less than the total, and the rest is then the caller's
  // to write.
  void writeSome(std::vector<asio::const_buffer> from, IoHandler done) override {
    // The buffers live until the write ends.
    auto kept = std::make_shared<std::vector<asio::const_buffer>>(std::move(from));
    stream_.async_write_some(
        *kept, onExecutor(stream_.get_executor(),
                          IoHandler([kept, done = std::move(done)](ErrorCode error, std::size_t n) mutable {
                            std::move(done)(error, n);
                          })));
  }
  void teardown(beast::role_type role, DoneHandler done) override {
    using beast::websocket::async_teardown;
    // Called unqualified, so that argument-dependent lookup picks the overload for the stream
    // type: the TLS one also shuts down the TLS session.
    async_teardown(role, stream_, onExecutor(stream_.get_executor(), std::move(done)));
  }
  void closeSocket() override {
    ErrorCode ignored;
    // Closes at once, without a TLS or WebSocket farewell; operations still pending end with an
    // error.
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

 protected:
  Stream stream_;
};

class PlainTransport final : public StreamTransport<beast::tcp_stream> {
 public:
  explicit PlainTransport(asio::io_context& io) : StreamTransport(io) {}

  void connect(const tcp::resolver::results_type& endpoints, std::chrono::seconds timeout,
               DoneHandler done) override {
    // One deadline for the whole connect, however many endpoints are tried.
    stream_.expires_after(timeout);
    stream_.async_connect(endpoints,
                          [this, done = std::move(done)](ErrorCode error, const tcp::endpoint&) mutable {
                            // Without this the deadline would stay in force for later reads and
                            // writes and could cut an idle connection.
                            stream_.expires_never();
                            std::move(done)(error);
                          });
  }
};

// The TLS context, made before the stream that uses it.
struct ClientTlsContext {
  asio::ssl::context tls{clientContext()};
};

// Bases are built in the order listed and destroyed in reverse, so the context exists before
// stream_ and outlives it. As a member of this class it would be built after the stream.
class TlsTransport final : private ClientTlsContext,
                           public StreamTransport<beast::ssl_stream<beast::tcp_stream>> {
 public:
  TlsTransport(asio::io_context& io, const std::string& host) : StreamTransport(io, tls) {
    // Tells the server which name is wanted, so it can choose its certificate. The callback below
    // is what checks that the certificate is for that host; verify_peer alone checks only the
    // chain.
    if (!SSL_set_tlsext_host_name(stream_.native_handle(), host.c_str()))
      throw std::runtime_error("The relay's name is invalid.");
    stream_.set_verify_callback(asio::ssl::host_name_verification(host));
  }

  void connect(const tcp::resolver::results_type& endpoints, std::chrono::seconds timeout,
               DoneHandler done) override {
    // Covers the TCP connect and the TLS handshake together: with 10 seconds allowed, a connect
    // that takes 4 leaves 6 for the handshake.
    beast::get_lowest_layer(stream_).expires_after(timeout);
    beast::get_lowest_layer(stream_).async_connect(
        endpoints, [this, done = std::move(done)](ErrorCode error, const tcp::endpoint&) mutable {
          // A failed connect skips the handshake, so done is called once on either path.
          if (error) return std::move(done)(error);
          stream_.async_handshake(asio::ssl::stream_base::client,
                                  [this, done = std::move(done)](ErrorCode shaken) mutable {
                                    beast::get_lowest_layer(stream_).expires_never();
                                    std::move(done)(shaken);
                                  });
        });
  }
};

}  // namespace

std::unique_ptr<ByteTransport> makePlainTransport(asio::io_context& io) {
  return std::make_unique<PlainTransport>(io);
}

std::unique_ptr<ByteTransport> makeTlsTransport(asio::io_context& io, const std::string& host) {
  return std::make_unique<TlsTransport>(io, host);
}

// Beast finds this and teardown below by argument-dependent lookup when a websocket runs over
// ByteStream, so their names and signatures must stay as they are.
void beast_close_socket(ByteStream& stream) { stream.transport().closeSocket(); }

// The synchronous form does not wait for the peer: it closes the socket and reports success, since
// closeSocket passes on no error.
void teardown(beast::role_type, ByteStream& stream, ErrorCode& error) {
  stream.transport().closeSocket();
  error = {};
}

}  // namespace mivo::relay
