// A TLS session read and written straight on its non-blocking socket: the session's record buffers
// are given back while the connection is idle (the context's SSL_MODE_RELEASE_BUFFERS), so a
// connection waiting for bytes holds its socket, its session state and a small inlet alone. The
// wait for bytes is a receive into that inlet, which the loop keeps registered with the poller
// across waits and performs when the socket turns readable: a request costs the one read of its
// bytes, not a read, a change of the poller's interest and a read again. Meets Asio's
// AsyncReadStream and AsyncWriteStream for Beast and asio::async_write.
//
// Thread safety: one connection's loop only; at most one read and one write pending at a time, and
// the handshake alone before either.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <cstddef>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

namespace mivo_server::server::detail {

class TlsSocket {
 public:
  using tcp = boost::asio::ip::tcp;
  using error_code = boost::system::error_code;
  using executor_type = tcp::socket::executor_type;
  using native_handle_type = SSL*;
  using lowest_layer_type = tcp::socket;

  // Throws std::bad_alloc when no session can be made, and boost::system::system_error when the
  // socket cannot be made non-blocking (the session's reads and writes would then stall the loop).
  TlsSocket(tcp::socket socket, SSL_CTX* context) : socket_(std::move(socket)), ssl_(SSL_new(context)) {
    if (!ssl_) throw std::bad_alloc();
    socket_.non_blocking(true);
    attach(static_cast<int>(socket_.native_handle()));
  }

  // The session's BIO refers to this object: it stays where it was made.
  TlsSocket(const TlsSocket&) = delete;
  TlsSocket& operator=(const TlsSocket&) = delete;

  executor_type get_executor() { return socket_.get_executor(); }
  tcp::socket& next_layer() { return socket_; }
  tcp::socket& lowest_layer() { return socket_; }
  SSL* native_handle() { return ssl_.get(); }

  template <class Handler>
  auto async_handshake(boost::asio::ssl::stream_base::handshake_type type, Handler&& handler) {
    if (type == boost::asio::ssl::stream_base::server)
      SSL_set_accept_state(ssl_.get());
    else
      SSL_set_connect_state(ssl_.get());
    return start<Handler>(Op<Handshake>{this, {}}, handler);
  }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return start<Handler>(Op<Read>{this, {first_buffer<boost::asio::mutable_buffer>(buffers), &later_}},
                          handler);
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return start<Handler>(Op<Write>{this, {first_buffer<boost::asio::const_buffer>(buffers)}}, handler);
  }

 private:
  // Reads and writes the session's records on `fd` (never raising SIGPIPE). Throws std::bad_alloc.
  void attach(int fd);

 public:
  // What the session's BIO reads from: bytes the loop's receive put in `staged` first, then the
  // socket itself, unless the last read found it empty (then the session waits for the loop).
  struct Inlet {
    static constexpr std::size_t kStaged = 2048;
    int fd = -1;
    std::size_t begin = 0, end = 0;  // the unread part of `staged`
    bool drained = false;            // the socket had nothing at the last read
    bool eof = false;                // the peer ended its side
    std::array<char, kStaged> staged;
  };

 private:
  // The session wants bytes: receives them into the inlet once the socket has some.
  template <class Self>
  void wait_readable(Self&& self) {
    inlet_.begin = inlet_.end = 0;
    socket_.async_receive(boost::asio::buffer(inlet_.staged), std::forward<Self>(self));
  }
  // The receive's outcome, noted for the session's next read; false when it failed.
  bool staged(const error_code& ec, std::size_t n) {
    if (ec == boost::asio::error::eof) {
      inlet_.eof = true;
      return true;
    }
    if (ec) return false;
    inlet_.end = n;
    // A full inlet may have left more in the socket.
    inlet_.drained = n < inlet_.staged.size();
    return true;
  }

  enum class Step { done, want_read, want_write };

  // Each step tries the session once, without waiting.
  struct Handshake {
    Step step(SSL* ssl, error_code& ec, std::size_t&) { return outcome(ssl, SSL_do_handshake(ssl), ec); }
  };
  // Reads as many records as have arrived, up to the buffer's size: a record is 16 KiB at most,
  // and a large body would otherwise cost a turn of the loop per record. What ends the records
  // that are there (the peer's close, a failure) is kept for the next read, after the bytes.
  struct Read {
    boost::asio::mutable_buffer buffer;
    error_code* later;  // the owner's, for the outcome of a read past the bytes returned
    Step step(SSL* ssl, error_code& ec, std::size_t& n) {
      if (buffer.size() == 0) return Step::done;
      if (*later) {
        ec = std::exchange(*later, {});
        return Step::done;
      }
      const Step first = outcome(ssl, SSL_read_ex(ssl, buffer.data(), buffer.size(), &n), ec);
      if (first != Step::done || ec) return first;
      auto* data = static_cast<char*>(buffer.data());
      while (n < buffer.size()) {
        std::size_t more = 0;
        ERR_clear_error();
        error_code next;
        const Step step = outcome(ssl, SSL_read_ex(ssl, data + n, buffer.size() - n, &more), next);
        if (step != Step::done) break;  // nothing more there yet
        if (next) {
          *later = next;
          break;
        }
        n += more;
      }
      return Step::done;
    }
  };
  struct Write {
    boost::asio::const_buffer buffer;
    Step step(SSL* ssl, error_code& ec, std::size_t& n) {
      if (buffer.size() == 0) return Step::done;
      return outcome(ssl, SSL_write_ex(ssl, buffer.data(), buffer.size(), &n), ec);
    }
  };

  // Retries the step whenever the socket is ready for what it wants; a step that is done at once
  // completes through the loop, never inside the call that started it.
  template <class Kind>
  struct Op {
    TlsSocket* owner;
    Kind kind;
    bool waited = false;
    bool finished = false;
    error_code ec{};
    std::size_t n = 0;

    // After the inlet's receive.
    template <class Self>
    void operator()(Self& self, error_code receive_error, std::size_t received) {
      if (!owner->staged(receive_error, received)) return finish(self, receive_error);
      (*this)(self);
    }

    template <class Self>
    void operator()(Self& self, error_code wait_error = {}) {
      if (finished) return finish(self, ec);
      if (wait_error) return finish(self, wait_error);
      ERR_clear_error();
      switch (kind.step(owner->ssl_.get(), ec, n)) {
        case Step::want_read:
          waited = true;
          // A write that needs bytes (a renegotiation) only waits: the inlet is for the one read.
          if constexpr (std::is_same_v<Kind, Write>)
            return owner->socket_.async_wait(tcp::socket::wait_read, std::move(self));
          return owner->wait_readable(std::move(self));
        case Step::want_write:
          waited = true;
          return owner->socket_.async_wait(tcp::socket::wait_write, std::move(self));
        case Step::done:
          break;
      }
      if (waited) return finish(self, ec);
      finished = true;
      auto executor = owner->socket_.get_executor();
      boost::asio::post(executor, std::move(self));
    }

    template <class Self>
    void finish(Self& self, error_code e) {
      if constexpr (std::is_same_v<Kind, Handshake>)
        self.complete(e);
      else
        self.complete(e, e ? 0 : n);
    }
  };

  template <class Handler, class Kind>
  auto start(Op<Kind> op, Handler& handler) {
    using Signature =
        std::conditional_t<std::is_same_v<Kind, Handshake>, void(error_code), void(error_code, std::size_t)>;
    return boost::asio::async_compose<Handler, Signature>(std::move(op), handler, socket_);
  }

  // The session reads or writes one buffer at a time, as Asio's own TLS stream does.
  template <class Buffer, class Buffers>
  static Buffer first_buffer(const Buffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const Buffer buffer(*it);
      if (buffer.size() > 0) return buffer;
    }
    return Buffer();
  }

  // What a session call's result asks for next, as Asio's own TLS stream reports it.
  static Step outcome(SSL* ssl, int result, error_code& ec) {
    const int saved_errno = errno;
    if (result == 1) {
      ec = {};
      return Step::done;
    }
    const int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_WANT_READ) return Step::want_read;
    if (error == SSL_ERROR_WANT_WRITE) return Step::want_write;
    const auto queued = ERR_get_error();
    if (error == SSL_ERROR_ZERO_RETURN) {
      ec = boost::asio::error::eof;
    } else if (error == SSL_ERROR_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      ec = boost::asio::ssl::error::stream_truncated;
    } else if (error == SSL_ERROR_SYSCALL && queued == 0) {
      ec = saved_errno != 0 && result < 0 ? error_code(saved_errno, boost::system::system_category())
                                          : error_code(boost::asio::ssl::error::stream_truncated);
    } else {
      ec = queued ? error_code(static_cast<int>(queued), boost::asio::error::get_ssl_category())
                  : error_code(boost::asio::ssl::error::stream_truncated);
    }
    return Step::done;
  }

  struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
  };

  tcp::socket socket_;
  std::unique_ptr<SSL, SslFree> ssl_;
  Inlet inlet_;         // the session's BIO reads through it
  error_code later_{};  // what ended the last read's records, for the next read
};

}  // namespace mivo_server::server::detail
