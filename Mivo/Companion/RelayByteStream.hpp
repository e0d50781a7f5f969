// The bytes under the relay's web socket, plain TCP or TLS, behind one stream type, so the
// web socket code is compiled once rather than once for each kind of connection. A
// ByteTransport is one connection (made by makePlainTransport or makeTlsTransport); a
// ByteStream wraps it as the asynchronous stream the web socket reads and writes through. The
// TLS transport verifies the peer's certificate against the system's roots and the host name.
// Every call and handler runs on the io thread of the context the transport was made on.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace mivo::relay {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;
using IoHandler = asio::any_completion_handler<void(ErrorCode, std::size_t)>;
using DoneHandler = asio::any_completion_handler<void(ErrorCode)>;

class ByteTransport {
 public:
  virtual ~ByteTransport() = default;
  virtual asio::any_io_executor executor() = 0;
  // Connects to the first endpoint that answers within `timeout`, then (TLS) shakes hands.
  virtual void connect(const asio::ip::tcp::resolver::results_type& endpoints, std::chrono::seconds timeout,
                       DoneHandler done) = 0;
  virtual void readSome(asio::mutable_buffer into, IoHandler done) = 0;
  virtual void writeSome(std::vector<asio::const_buffer> from, IoHandler done) = 0;
  // The web socket's closing handshake is over: ends the connection as `role` should.
  virtual void teardown(boost::beast::role_type role, DoneHandler done) = 0;
  virtual void closeSocket() = 0;
};

std::unique_ptr<ByteTransport> makePlainTransport(asio::io_context& io);
// Throws std::runtime_error when `host` cannot be sent as the server name.
std::unique_ptr<ByteTransport> makeTlsTransport(asio::io_context& io, const std::string& host);

class ByteStream {
 public:
  using executor_type = asio::any_io_executor;
  explicit ByteStream(std::unique_ptr<ByteTransport> transport) : transport_(std::move(transport)) {}

  executor_type get_executor() { return transport_->executor(); }
  ByteTransport& transport() { return *transport_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(ErrorCode, std::size_t)>(
        [this](auto handler, asio::mutable_buffer into) { transport_->readSome(into, std::move(handler)); },
        token, firstOf(buffers));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    std::vector<asio::const_buffer> from(asio::buffer_sequence_begin(buffers),
                                         asio::buffer_sequence_end(buffers));
    return asio::async_initiate<Token, void(ErrorCode, std::size_t)>(
        [this](auto handler, std::vector<asio::const_buffer> bytes) {
          transport_->writeSome(std::move(bytes), std::move(handler));
        },
        token, std::move(from));
  }

 private:
  // A read may fill only its first non-empty buffer.
  template <class MutableBuffers>
  static asio::mutable_buffer firstOf(const MutableBuffers& buffers) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
      if (asio::mutable_buffer(*it).size() > 0) return *it;
    return {};
  }

  std::unique_ptr<ByteTransport> transport_;
};

// Found by the web socket through argument-dependent lookup.
void beast_close_socket(ByteStream& stream);
void teardown(boost::beast::role_type role, ByteStream& stream, ErrorCode& error);
template <class Handler>
void async_teardown(boost::beast::role_type role, ByteStream& stream, Handler&& handler) {
  stream.transport().teardown(role, DoneHandler(std::forward<Handler>(handler)));
}

}  // namespace mivo::relay
