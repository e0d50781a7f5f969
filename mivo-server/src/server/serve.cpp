#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "connection.hpp"
#include "mivo_base/cpu_count.hpp"
#include "mivo_server/server.hpp"
#include "mivo_server/tls_log.hpp"
#include "request_boundary.hpp"
#include "response_head.hpp"
#include "tls_seal.hpp"

namespace mivo_server::server {
namespace detail {
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

void close_stream(PlainStream& stream) {
  error_code ec;
  stream.shutdown(tcp::socket::shutdown_both, ec);
  stream.close(ec);
}

void close_stream(TlsStream& stream) {
  error_code ec;
  // No wait for the peer's close_notify: send ours and drop the socket.
  SSL_set_quiet_shutdown(stream.native_handle(), 1);
  SSL_shutdown(stream.native_handle());
  stream.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  stream.next_layer().close(ec);
}

namespace {

http::Request to_request(const bhttp::request_header<>& in, const ConnectionContext& context) {
  http::Request r;
  r.method = std::string(in.method_string());
  std::string_view target = in.target();
  // An absolute-form target is served by its path; its authority is the
  // client's to choose, so it names nothing here (the Host header does).
  if (const auto scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
    const auto rest = target.substr(scheme + 3);
    const auto slash = rest.find('/');
    target = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  http::split_target(target, r.path, r.query);
  r.headers.reserve(static_cast<std::size_t>(std::distance(in.begin(), in.end())));
  for (const auto& field : in) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers.push_back({std::move(name), std::string(field.value())});
  }
  r.peer = context.peer;
  r.connection = context.slot;
  return r;
}

// True for errors that mean the bytes were not HTTP/1.1, as opposed to a
// connection that ended or failed.
bool is_malformed(const error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message &&
         ec != bhttp::error::need_more && ec != bhttp::error::need_buffer;
}

http::Response refusal(unsigned status, std::string code, std::string message) {
  auto r =
      envelope::ServerApiError(envelope::RequestIds::generate(), status, std::move(code), std::move(message))
          .to_response();
  if (status == 503) r.set_header("retry-after", "5");
  return r;
}

template <class Stream>
class Http1Session : public std::enable_shared_from_this<Http1Session<Stream>> {
 public:
  Http1Session(std::unique_ptr<Stream> stream, std::string initial, ConnectionContext context)
      : stream_(std::move(stream)), context_(std::move(context)), deadline_(stream_->get_executor()) {
    auto buf = buffer_.prepare(initial.size());
    asio::buffer_copy(buf, asio::buffer(initial));
    buffer_.commit(initial.size());
  }

  void start() {
    watch_eviction(*this, context_);
    expire_after(context_.limits->request_head);
    read_header();
  }

  void close() {
    deadline_.cancel();
    close_stream(*stream_);
  }
  asio::any_io_executor executor() const { return stream_->get_executor(); }

 private:
  const ConnectionLimits& limits() const { return *context_.limits; }

  // The first call gives the deadline what to do at expiry; later ones only move it.
  void expire_after(std::chrono::steady_clock::duration after) {
    if (deadline_set_) return deadline_.arm(after);
    deadline_set_ = true;
    std::weak_ptr<Http1Session> weak = this->shared_from_this();
    deadline_.arm(after, [weak] {
      if (auto self = weak.lock()) self->close();
    });
  }
  void credit(std::size_t bytes) {
    deadline_.credit(bytes, limits().min_bytes_per_second, limits().request_head);
  }

  void read_header() {
    parser_.emplace();
    parser().header_limit(64 * 1024);
    // The route's own limit is set once the target is known.
    parser().body_limit(std::numeric_limits<std::uint64_t>::max());
    bhttp::async_read_header(
        *stream_, buffer_, parser(),
        [self = this->shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(error_code ec) {
    head_request_ = parser().get().method() == bhttp::verb::head;
    if (ec == bhttp::error::header_limit) return refuse(head_too_large());
    if (ec && is_malformed(ec)) return refuse(refusal(400, "invalid_request", "Malformed HTTP request"));
    if (ec) return close();
    if (!charge_buffers())
      return refuse(refusal(503, "server_busy", "The server is receiving too much data; retry shortly"));
    const auto& req = parser().get();
    const auto declared = parser().content_length();
    const bool has_body = declared ? *declared > 0 : parser().chunked();
    // Without a body there is no limit to look up (most requests), unless it may be an upload.
    if (!has_body && !may_upload(req)) return admitted(0, false);
    std::string path, query;
    http::split_target(req.target(), path, query);
    const auto limit = context_.router->body_limit(req.method_string(), path);
    if (declared && *declared > limit) return dispatch(true);
    if (!has_body) return admitted(limit, false);
    // The caller proves who it is before any of its body is read.
    deadline_.cancel();
    context_.router->authorize(
        to_request(req, context_), [self = this->shared_from_this(), limit](http::Response answer) {
          asio::post(self->stream_->get_executor(), [self, limit, answer = std::move(answer)]() mutable {
            if (answer.status != routes::Router::kAdmitted) return self->refuse(std::move(answer));
            self->admitted(limit, true);
          });
        });
  }

  // 414 when the request line alone is over the head's limit, else 431.
  http::Response head_too_large() const {
    if (parser().get().target().empty())
      return refusal(414, "invalid_request", "The request target is too long");
    return refusal(431, "invalid_request", "The request's header fields are too large");
  }

  // Only a PUT may stream its body to an upload sink.
  static bool may_upload(const bhttp::request_header<>& req) { return req.method() == bhttp::verb::put; }

  void admitted(std::uint64_t limit, bool has_body) {
    const auto& req = parser().get();
    auto sink = may_upload(req) ? context_.router->body_sink(to_request(req, context_)) : nullptr;
    if (!sink && has_body) {
      const auto declared = parser().content_length();
      body_reservation_ = context_.bodies->reserve(declared ? *declared : limit);
      if (!body_reservation_)
        return refuse(refusal(503, "server_busy", "The server is receiving too much data; retry shortly"));
    }
    expire_after(limits().request_head);
    // A client that waits for leave to send its body gets it before the body is read.
    const auto expect = req.find(bhttp::field::expect);
    if (expect != req.end() && beast::iequals(expect->value(), "100-continue") && req.version() >= 11 &&
        !parser().is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(*stream_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = this->shared_from_this(), sink, limit](error_code e, std::size_t) {
                                 if (e) return self->close();
                                 self->read_body(std::move(sink), limit);
                               });
    }
    read_body(std::move(sink), limit);
  }

  void read_body(std::shared_ptr<http::BodySink> sink, std::uint64_t limit) {
    if (sink) return stream_body(std::move(sink), limit);
    parser().body_limit(limit);
    read_whole();
  }

  void read_whole() {
    if (parser().is_done()) return dispatch(false);
    bhttp::async_read_some(*stream_, buffer_, parser(),
                           [self = this->shared_from_this()](error_code e, std::size_t n) {
                             if (e == bhttp::error::body_limit) return self->dispatch(true);
                             if (e && is_malformed(e))
                               return self->refuse(refusal(400, "invalid_request", "Malformed HTTP request"));
                             if (e) return self->close();
                             self->credit(n);
                             self->read_whole();
                           });
  }

  // Hands the body to `sink` piece by piece as it arrives; nothing is held whole.
  void stream_body(std::shared_ptr<http::BodySink> sink, std::uint64_t limit) {
    sink_ = std::move(sink);
    stream_parser_.emplace(std::move(parser()));
    parser_.reset();
    stream_parser().body_limit(limit);
    if (stream_parser().is_done()) return dispatch_streamed(false, true);
    // A body of a declared length is received straight into the sink's own room, not through the
    // parser and a piece of ours; a chunked one is parsed.
    const auto declared = stream_parser().content_length_remaining();
    if (declared && !stream_parser().chunked() && !sink_->room().empty()) {
      unreceived_ = *declared;
      return receive_in_place();
    }
    piece_.resize(std::size_t{256} * 1024);
    // Room for large reads from the socket (the parser asks for no more than the free space).
    buffer_.reserve(std::size_t{256} * 1024);
    read_chunk();
  }

  // The bytes read with the head first, then reads from the stream, never past the body's end.
  void receive_in_place() {
    while (buffer_.size() > 0 && unreceived_ > 0) {
      const auto room = sink_->room();
      const auto n = std::min<std::uint64_t>({room.size(), buffer_.size(), unreceived_});
      if (n == 0) return dispatch_streamed(false, false);
      std::memcpy(room.data(), buffer_.data().data(), n);
      buffer_.consume(n);
      credit(n);
      if (!received_in_place(n)) return;
    }
    if (unreceived_ == 0) return dispatch_streamed(false, true);
    const auto room = sink_->room();
    if (room.empty()) return dispatch_streamed(false, false);
    stream_->async_read_some(asio::buffer(room.data(), std::min<std::uint64_t>(room.size(), unreceived_)),
                             [self = this->shared_from_this()](error_code e, std::size_t n) {
                               if (e) return self->close();
                               self->credit(n);
                               if (self->received_in_place(n)) self->receive_in_place();
                             });
  }

  // Hands `n` bytes received into the sink's room over; false when the request went on to its answer.
  bool received_in_place(std::size_t n) {
    unreceived_ -= n;
    if (!sink_->commit(n)) {
      dispatch_streamed(false, false);
      return false;
    }
    return true;
  }

  void read_chunk() {
    auto& body = stream_parser().get().body();
    body.data = piece_.data();
    body.size = piece_.size();
    body.more = true;
    bhttp::async_read_some(
        *stream_, buffer_, stream_parser(),
        [self = this->shared_from_this()](error_code e, std::size_t) { self->on_chunk(e); });
  }

  void on_chunk(error_code e) {
    if (e == bhttp::error::need_buffer) e = {};
    if (e == bhttp::error::body_limit) return dispatch_streamed(true, false);
    if (e) return close();
    const auto n = piece_.size() - stream_parser().get().body().size;
    credit(n);
    if (n > 0 && !sink_->write(piece_.data(), n)) return dispatch_streamed(false, false);
    if (stream_parser().is_done()) return dispatch_streamed(false, true);
    read_chunk();
  }

  void dispatch_streamed(bool too_large, bool complete) {
    const auto declared = stream_parser().content_length();
    keep_alive_ = complete && stream_parser().get().keep_alive();
    version_ = stream_parser().get().version();
    auto request = to_request(stream_parser().get().base(), context_);
    request.declared_length = declared ? std::optional<std::uint64_t>(*declared) : std::nullopt;
    request.body_too_large = too_large;
    request.sink = std::move(sink_);
    stream_parser_.reset();
    buffer_.shrink_to_fit();
    route(std::move(request));
  }

  void dispatch(bool too_large) {
    const auto declared = parser().content_length();
    keep_alive_ = !too_large && parser().get().keep_alive();
    version_ = parser().get().version();
    auto message = parser().release();
    parser_.reset();
    auto request = to_request(message.base(), context_);
    request.body = std::move(message.body());
    request.declared_length = declared ? std::optional<std::uint64_t>(*declared) : std::nullopt;
    if (too_large) {
      request.body_too_large = true;
      request.body = std::string();
    }
    route(std::move(request));
  }

  void route(http::Request request) {
    // The handler may take its time (a long poll); the connection waits for it.
    deadline_.cancel();
    if (context_.slot) context_.slot->set_busy(true);
    auto self = this->shared_from_this();
    // An answer made on this connection's loop (no store work) is written at once; one made on a
    // pool thread goes back to the loop.
    handle_request(*context_.router, std::move(request), [self](http::Response response) {
      asio::dispatch(self->stream_->get_executor(),
                     [self, response = std::move(response)]() mutable { self->write(std::move(response)); });
    });
  }

  // Answers a request whose body is not read, then ends the connection.
  void refuse(http::Response response) {
    keep_alive_ = false;
    if (parser_ && parser_->is_header_done()) version_ = parser_->get().version();
    parser_.reset();
    write(std::move(response));
  }

  void write(http::Response response) {
    if (response.source) return write_streamed(std::move(response));
    const std::uint64_t length = response.body.size();
    if (!sends_body(head_request_, response.status)) response.body.clear();
    body_ = std::move(response.body);
    answer_bytes_ = body_.size();
    head_.clear();
    write_response_head(response, length, version_, keep_alive_, head_);
    // A reader too slow for the answer does not hold the connection either.
    expire_after(
        limits().request_head +
        std::chrono::seconds(body_.size() / std::max<std::uint64_t>(limits().min_bytes_per_second, 1)));
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      // Head and body sealed into records and sent as they are sealed, with no trip through the loop;
      // only what the socket does not take at once waits in a buffer for room.
      // A small body shares the head's record; a large one is not copied.
      const bool one_piece = body_.size() <= kSmallBody;
      if (one_piece) head_ += body_;
      const std::string_view body = one_piece ? std::string_view() : std::string_view(body_);
      auto& socket = stream_->next_layer();
      error_code ec;
      if (!socket.non_blocking()) socket.non_blocking(true, ec);  // once: it costs a system call
      if (ec) return close();
      auto* sink = outlet();
      if (!sink) return close();
      sealed_.clear();
      const bool sent =
          seal_and_send(stream_->native_handle(), socket.native_handle(), {head_, body}, sealed_, *sink);
      head_.clear();
      std::string().swap(body_);
      if (!sent) return close();
      if (sealed_.empty()) {
        release_sealed();
        return written({});
      }
      asio::async_write(socket, asio::buffer(sealed_),
                        [self = this->shared_from_this()](error_code e, std::size_t) {
                          self->release_sealed();
                          self->written(e);
                        });
      return;
    }
    const std::array<asio::const_buffer, 2> pieces{asio::buffer(head_), asio::buffer(body_)};
    asio::async_write(*stream_, pieces, [self = this->shared_from_this()](error_code ec, std::size_t) {
      self->head_.clear();
      std::string().swap(self->body_);
      self->written(ec);
    });
  }

  // TLS: the connection's record outlet, made at its first answer; null when it cannot be made.
  RecordOutlet* outlet() {
    if (!outlet_) {
      try {
        outlet_.emplace();
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    }
    return &*outlet_;
  }

  // A large sealed buffer is not kept for the next, likely small, answer.
  void release_sealed() {
    if (sealed_.capacity() > kKeptSealed) std::vector<char>().swap(sealed_);
  }

  // Sends the head, then the body in pieces as its source gives them.
  void write_streamed(http::Response response) {
    source_ = std::move(response.source);
    unsent_ = source_->size();
    head_.clear();
    write_response_head(response, unsent_, version_, keep_alive_, head_);
    if (!sends_body(head_request_, response.status)) unsent_ = 0;
    expire_after(limits().request_head +
                 std::chrono::seconds(unsent_ / std::max<std::uint64_t>(limits().min_bytes_per_second, 1)));
    // Under TLS the head is sealed with the first piece.
    if constexpr (std::is_same_v<Stream, TlsStream>) return send_piece();
    asio::async_write(*stream_, asio::buffer(head_),
                      [self = this->shared_from_this()](error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->head_.clear();
                        self->send_piece();
                      });
  }

  void send_piece() {
    if (unsent_ == 0 && head_.empty()) {
      source_.reset();
      std::vector<char>().swap(outgoing_);
      release_sealed();
      return written({});
    }
    constexpr bool tls = std::is_same_v<Stream, TlsStream>;
    // Under TLS the piece is small enough to stay in the cache while it is read, sealed and sent,
    // and the client decrypts one piece while the next is sealed.
    outgoing_.resize(tls ? kSealedPiece : kOutgoingPiece);
    std::size_t n = 0;
    if (unsent_ > 0) {
      try {
        n = source_->read(outgoing_.data(),
                          static_cast<std::size_t>(std::min<std::uint64_t>(outgoing_.size(), unsent_)));
      } catch (const std::exception&) {
      }
      // The length is promised in the head: a body that cannot be read whole ends the connection.
      if (n == 0) return close();
      unsent_ -= n;
    }
    const auto next = [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->close();
      self->send_piece();
    };
    if constexpr (tls) {
      // Records go to the socket as they are sealed; only what it does not take waits in `sealed_`.
      auto* sink = outlet();
      if (!sink) return close();
      sealed_.clear();
      const bool ok = seal_and_send(stream_->native_handle(), stream_->next_layer().native_handle(),
                                    {head_, std::string_view(outgoing_.data(), n)}, sealed_, *sink);
      head_.clear();
      if (!ok) return close();
      // A piece the socket took whole is followed by the next at once, a few to a turn of the loop
      // so that other connections on this thread are not kept waiting.
      if (sealed_.empty()) {
        if (++pieces_this_turn_ < kPiecesPerTurn) return send_piece();
        pieces_this_turn_ = 0;
        return asio::post(stream_->get_executor(), [self = this->shared_from_this()] { self->send_piece(); });
      }
      pieces_this_turn_ = 0;
      return asio::async_write(stream_->next_layer(), asio::buffer(sealed_), next);
    }
    asio::async_write(*stream_, asio::buffer(outgoing_.data(), n), next);
  }

  // After an answer was written (or failed to be).
  void written(error_code ec) {
    if (context_.slot) context_.slot->set_busy(false);
    body_reservation_.reset();
    release_freed_memory_after(std::exchange(answer_bytes_, 0));
    if (ec) return close();
    if (!keep_alive_) return linger();
    // A connection waiting for its next request keeps no more buffer than a small head needs.
    if (buffer_.size() == 0 && buffer_.capacity() > kIdleBuffer) buffer_.shrink_to_fit();
    charge_buffers();
    expire_after(limits().idle_keep_alive);
    read_header();
  }

  // Tells the gate what this connection's buffers hold; false when the memory open connections may
  // hold has no room for it.
  bool charge_buffers() {
    if (!context_.slot) return true;
    return context_.slot->hold(buffer_.capacity() + sealed_.capacity() + head_.capacity() +
                               piece_.capacity() + outgoing_.capacity());
  }

  // Ends the connection while the client may still be sending a body we did
  // not read: stop sending, then discard what arrives (a lingering close), so
  // the answer is not lost to a reset. Only what is already on its way is
  // discarded: the connection closes after kUnreadBodyBudget, after kLingerTime,
  // or after a pause of kLingerIdle, whichever comes first.
  void linger() {
    auto& socket = lowest_layer(*stream_);
    error_code ec;
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      SSL_set_quiet_shutdown(stream_->native_handle(), 1);
      SSL_shutdown(stream_->native_handle());
    }
    socket.shutdown(tcp::socket::shutdown_send, ec);
    linger_end_ = std::chrono::steady_clock::now() + kLingerTime;
    linger_left_ = kUnreadBodyBudget;
    discard_ = std::make_unique<std::array<char, 16384>>();
    drain();
  }

  void drain() {
    const auto left = linger_end_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return close();
    expire_after(std::min<std::chrono::steady_clock::duration>(left, kLingerIdle));
    lowest_layer(*stream_).async_read_some(asio::buffer(*discard_),
                                           [self = this->shared_from_this()](error_code ec, std::size_t n) {
                                             if (ec || n >= self->linger_left_) return self->close();
                                             self->linger_left_ -= n;
                                             self->drain();
                                           });
  }

  static tcp::socket& lowest_layer(PlainStream& s) { return s; }
  static tcp::socket& lowest_layer(TlsStream& s) { return s.next_layer(); }

  // The parser of the phase under way: the head's (and a whole body's), or a streamed body's.
  // A phase's steps run only while its parser is there.
  bhttp::request_parser<bhttp::string_body>& parser() { return present(parser_); }
  const bhttp::request_parser<bhttp::string_body>& parser() const { return present(parser_); }
  bhttp::request_parser<bhttp::buffer_body>& stream_parser() { return present(stream_parser_); }
  template <class Parser>
  static Parser& present(std::optional<Parser>& parser) {
    if (!parser) throw std::logic_error("the connection has no parser in this phase");
    return *parser;
  }
  template <class Parser>
  static const Parser& present(const std::optional<Parser>& parser) {
    if (!parser) throw std::logic_error("the connection has no parser in this phase");
    return *parser;
  }

  std::unique_ptr<Stream> stream_;
  ConnectionContext context_;
  Deadline deadline_;
  bool deadline_set_ = false;  // the deadline's expiry is given
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> stream_parser_;
  std::shared_ptr<http::BodySink> sink_;
  std::uint64_t unreceived_ = 0;  // of a body received in place: its bytes still to come
  std::unique_ptr<BodyBudget::Reservation> body_reservation_;  // held until the answer is written
  std::vector<char> piece_;                                    // sized on the first streamed body
  std::shared_ptr<http::BodySource> source_;                   // the streamed answer being sent
  std::uint64_t unsent_ = 0;                                   // bytes of `source_` still to send
  std::vector<char> outgoing_;                                 // one piece of `source_`
  static constexpr std::size_t kOutgoingPiece = std::size_t{1024} * 1024;
  static constexpr std::size_t kSealedPiece = std::size_t{64} * 1024;
  static constexpr int kPiecesPerTurn = 4;
  int pieces_this_turn_ = 0;            // TLS: pieces sent in this turn of the loop
  std::vector<char> sealed_;            // TLS: the records of the answer being written
  std::string head_;                    // the head of the answer being written, until it is sent or sealed
  std::string body_;                    // the body of the answer being written
  std::optional<RecordOutlet> outlet_;  // TLS: made at the first answer
  static constexpr std::size_t kKeptSealed = std::size_t{128} * 1024;
  static constexpr std::size_t kIdleBuffer = std::size_t{4} * 1024;
  static constexpr std::size_t kSmallBody = std::size_t{8} * 1024;
  bool keep_alive_ = true;
  bool head_request_ = false;  // the request being answered is a HEAD
  unsigned version_ = 11;
  std::uint64_t answer_bytes_ = 0;                    // of the whole answer being written
  std::unique_ptr<std::array<char, 16384>> discard_;  // made when lingering
  static constexpr std::chrono::seconds kLingerTime{30};
  static constexpr std::chrono::seconds kLingerIdle{5};
  std::chrono::steady_clock::time_point linger_end_{};
  std::uint64_t linger_left_ = 0;
};

// Reads until the first bytes tell an HTTP/2 preface from an HTTP/1 request.
template <class Stream>
class Sniffer : public std::enable_shared_from_this<Sniffer<Stream>> {
 public:
  Sniffer(std::unique_ptr<Stream> stream, ConnectionContext context)
      : stream_(std::move(stream)),
        context_(std::move(context)),
        executor_(stream_->get_executor()),
        deadline_(executor_) {}

  void start() {
    watch_eviction(*this, context_);
    std::weak_ptr<Sniffer> weak = this->shared_from_this();
    deadline_.arm(context_.limits->request_head, [weak] {
      if (auto self = weak.lock()) self->close();
    });
    read();
  }

  // Closes the stream unless it was handed on.
  void close() {
    if (stream_) close_stream(*stream_);
  }
  asio::any_io_executor executor() const { return executor_; }

 private:
  void read() {
    if constexpr (std::is_same_v<Stream, PlainStream>) {
      // A connection that has sent nothing yet holds no buffer: the read starts once bytes are there.
      // (The loop is one thread, so bytes arriving after the check wake the wait.)
      int available = 0;
      if (::ioctl(stream_->native_handle(), FIONREAD, &available) == 0 && available == 0)
        return stream_->async_wait(tcp::socket::wait_read, [self = this->shared_from_this()](error_code ec) {
          if (ec) {
            self->deadline_.cancel();
            return close_stream(*self->stream_);
          }
          self->read_some();
        });
    }
    read_some();
  }

  void read_some() {
    chunk_ = std::make_unique<std::array<char, 4096>>();
    stream_->async_read_some(asio::buffer(*chunk_),
                             [self = this->shared_from_this()](error_code ec, std::size_t n) {
                               if (ec) {
                                 self->deadline_.cancel();
                                 return close_stream(*self->stream_);
                               }
                               self->seen_.append(self->chunk_->data(), n);
                               self->chunk_.reset();
                               self->decide();
                             });
  }

  void decide() {
    const auto k = std::min(seen_.size(), kHttp2Preface.size());
    if (seen_.compare(0, k, kHttp2Preface.substr(0, k)) != 0) {
      deadline_.cancel();
      return run_http1(std::move(stream_), std::move(seen_), std::move(context_));
    }
    if (seen_.size() >= kHttp2Preface.size()) {
      deadline_.cancel();
      return run_http2(std::move(stream_), std::move(seen_), std::move(context_));
    }
    read();
  }

  std::unique_ptr<Stream> stream_;
  ConnectionContext context_;
  asio::any_io_executor executor_;
  Deadline deadline_;
  std::unique_ptr<std::array<char, 4096>> chunk_;  // during a read
  std::string seen_;
};

std::string ssl_error_text(const error_code& ec) {
  std::string text = ec.message();
  if (ec.category() == asio::error::get_ssl_category()) {
    char buf[256];
    ERR_error_string_n(static_cast<unsigned long>(ec.value()), buf, sizeof buf);
    text = buf;
  }
  return text;
}

class Server final : public Serving {
 public:
  Server(BoundServer bound, ServeOptions options)
      : options_(options),
        threads_(options.threads ? options.threads : std::max(2u, mivo_base::cpus::usable())),
        loops_(make_loops(threads_)),
        acceptor_(*loops_.front()),
        retry_(*loops_.front()),
        router_(bound.router),
        limits_(std::make_shared<const ConnectionLimits>(options.limits)),
        gate_(std::make_shared<ConnectionGate>(
            options.limits.max_connections, options.limits.max_connections_per_peer,
            options.limits.reserved_connections,
            HeldBytes{options.limits.max_held_bytes, options.limits.max_held_bytes_per_peer})),
        bodies_(std::make_shared<BodyBudget>(options.limits.max_buffered_body_bytes)) {
    if (bound.tls) setup_tls(*bound.tls);
    const int fd = bound.listener.get();
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    acceptor_.assign(ss.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd);
    static_cast<void>(bound.listener.release());  // the acceptor owns it now
    acceptor_.non_blocking(true);
  }

  [[noreturn]] void run() override {
    accept();
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < loops_.size(); ++i)
      workers.emplace_back([loop = loops_[i].get()] { run_forever(*loop); });
    run_forever(*loops_.front());
  }

 private:
  // One event loop per thread: a connection lives on one loop for its whole life, so its handlers
  // never hop between threads and the loops share no queue.
  static std::vector<std::unique_ptr<asio::io_context>> make_loops(unsigned threads) {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    loops.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) loops.push_back(std::make_unique<asio::io_context>(1));
    return loops;
  }

  [[noreturn]] static void run_forever(asio::io_context& loop) {
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the guard keeps the loop running
    const auto work = asio::make_work_guard(loop);
    while (true) loop.run();
  }

  // The loop for the next accepted connection, in turn.
  asio::io_context& next_loop() {
    auto& loop = *loops_[next_loop_];
    next_loop_ = (next_loop_ + 1) % loops_.size();
    return loop;
  }

  void setup_tls(const tls::TlsMaterial& material) {
    tls::install_crypto_provider();
    ssl_.emplace(asio::ssl::context::tls_server);
    ssl_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                      asio::ssl::context::no_tlsv1_1);
    // TLS 1.2 offers forward-secret AEAD suites only; TLS 1.3 suites are all AEAD.
    if (SSL_CTX_set_cipher_list(ssl_->native_handle(), "ECDHE+AESGCM:ECDHE+CHACHA20") != 1)
      throw std::system_error(EINVAL, std::generic_category(), "TLS 1.2 cipher list");
    // An idle connection gives its read and write buffers back. Writes may end part way (the rest is
    // written from where the socket stopped).
    SSL_CTX_set_mode(ssl_->native_handle(), SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                                SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Each read takes what the socket holds, not a record's header and then its body: one system
    // call a request instead of two. What is read ahead stays with the session until it is used.
    SSL_CTX_set_read_ahead(ssl_->native_handle(), 1);
    forward_tls_library_records(ssl_->native_handle());
    ssl_->use_certificate_chain_file(material.cert_path.string());
    ssl_->use_private_key_file(material.key_path.string(), asio::ssl::context::pem);
    SSL_CTX_set_alpn_select_cb(
        ssl_->native_handle(),
        [](SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
           unsigned int inlen, void*) -> int {
          static constexpr unsigned char kProtocols[] = "\x02h2\x08http/1.1";
          unsigned char* selected = nullptr;
          if (SSL_select_next_proto(&selected, outlen, kProtocols, sizeof kProtocols - 1, in, inlen) !=
              OPENSSL_NPN_NEGOTIATED)
            return SSL_TLSEXT_ERR_NOACK;
          *out = selected;
          return SSL_TLSEXT_ERR_OK;
        },
        nullptr);
  }

  void accept() {
    acceptor_.async_accept(next_loop(), [this](error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == asio::error::connection_refused || ec == asio::error::connection_reset ||
            ec == asio::error::connection_aborted)
          return accept();
        retry_.expires_after(std::chrono::milliseconds(100));
        return retry_.async_wait([this](error_code) { accept(); });
      }
      admit(std::move(socket));
      accept();
    });
  }

  // Counts a refused connection while its answer is written.
  class RefusingCount {
   public:
    explicit RefusingCount(std::shared_ptr<std::atomic<std::size_t>> count) : count_(std::move(count)) {
      ++*count_;
    }
    ~RefusingCount() { --*count_; }
    RefusingCount(const RefusingCount&) = delete;
    RefusingCount& operator=(const RefusingCount&) = delete;

   private:
    std::shared_ptr<std::atomic<std::size_t>> count_;
  };

  // Takes the connection's place under the caps in the order connections arrive (on the accepting
  // loop), then starts it on its own loop, where all its handlers will run.
  void admit(tcp::socket socket) {
    ConnectionContext context{router_, std::nullopt, options_.tls_debug, limits_, bodies_, nullptr};
    error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (!ec) context.peer = IpAddr::parse(remote.address().to_string());
    context.slot = gate_->enter(context.peer ? context.peer->to_string() : std::string(),
                                ssl_ ? limits_->tls_connection_bytes : limits_->connection_bytes);
    // Over a cap: a short answer, while few such answers are in flight.
    const bool refused = !context.slot;
    if (refused && refusing_->load() >= kMaxRefusing) return socket.close(ec);
    auto refusing = refused ? std::make_shared<RefusingCount>(refusing_) : nullptr;
    auto executor = socket.get_executor();
    asio::post(executor, [this, socket = std::move(socket), context = std::move(context),
                          refusing = std::move(refusing)]() mutable {
      start_connection(std::move(socket), std::move(context), std::move(refusing));
    });
  }

  void start_connection(tcp::socket socket, ConnectionContext context,
                        std::shared_ptr<RefusingCount> refusing) {
    error_code ec;
    // Answers leave at once rather than wait for the peer's delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ec);
    const bool refused = static_cast<bool>(refusing);
    if (!ssl_) {
      auto stream = std::make_unique<PlainStream>(std::move(socket));
      if (refused) return refuse_connection(std::move(stream), std::move(refusing));
      std::make_shared<Sniffer<PlainStream>>(std::move(stream), std::move(context))->start();
      return;
    }
    // The TLS session is made once the client's first record has
    // arrived whole; until then the connection holds its socket and its timer alone.
    auto pending = std::make_shared<PendingTls>(std::move(socket));
    if (context.slot) {
      // Evicted during the handshake: the socket closes, which ends the handshake.
      context.slot->on_evict([executor = pending->socket.get_executor(), weak = std::weak_ptr(pending)] {
        asio::post(executor, [weak] {
          if (const auto held = weak.lock()) held->close();
        });
      });
    }
    pending->timer.expires_after(limits_->handshake);
    pending->timer.async_wait([weak = std::weak_ptr(pending)](error_code e) {
      if (const auto held = weak.lock(); !e && held) held->close();
    });
    await_hello(std::move(pending), std::move(context), std::move(refusing));
  }

  // A TLS connection before its handshake: the socket, then the stream over it.
  struct PendingTls {
    explicit PendingTls(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
    tcp::socket socket;
    std::unique_ptr<TlsStream> stream;
    asio::steady_timer timer;  // the handshake's time limit
    void close() {
      error_code ignored;
      (stream ? stream->next_layer() : socket).close(ignored);
    }
  };

  enum class Hello { whole, partial, gone };
  // Whether the first record waiting on `socket` has arrived whole. Bytes that are no handshake
  // record count as whole: the handshake refuses them.
  static Hello first_record(tcp::socket& socket) {
    unsigned char head[5];
    const auto n = ::recv(socket.native_handle(), head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return Hello::gone;
    if (n < 0)
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Hello::partial : Hello::gone;
    if (head[0] != 0x16) return ready(socket);
    // Until the record is whole the socket is not readable to the loop: its low-water mark is the
    // record's size.
    int low_water = static_cast<int>(sizeof head);
    if (n == static_cast<ssize_t>(sizeof head)) {
      const int record = static_cast<int>(sizeof head) + (head[3] << 8 | head[4]);
      int available = 0;
      // A record longer than TLS allows is the handshake's to refuse.
      if (record > static_cast<int>(sizeof head) + (1 << 14) + 2048 ||
          ::ioctl(socket.native_handle(), FIONREAD, &available) != 0 || available >= record)
        return ready(socket);
      low_water = record;
    }
    if (::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVLOWAT, &low_water, sizeof low_water) != 0)
      return ready(socket);
    return Hello::partial;
  }
  // The socket's low-water mark back to one byte, for the TLS stream's own reads.
  static Hello ready(tcp::socket& socket) {
    const int one = 1;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    return Hello::whole;
  }

  // Waits for the client's first record, then shakes hands. The check runs before each wait: the
  // loop is one thread, so bytes arriving after it wake the wait.
  void await_hello(std::shared_ptr<PendingTls> pending, ConnectionContext context,
                   std::shared_ptr<RefusingCount> refusing) {
    switch (first_record(pending->socket)) {
      case Hello::gone:
        pending->timer.cancel();
        return pending->close();
      case Hello::partial:
        return pending->socket.async_wait(
            tcp::socket::wait_read, [this, pending, context = std::move(context),
                                     refusing = std::move(refusing)](error_code e) mutable {
              if (e) {
                pending->timer.cancel();
                return;
              }
              await_hello(std::move(pending), std::move(context), std::move(refusing));
            });
      case Hello::whole:
        break;
    }
    if (!ssl_) return pending->close();  // a plain listener hands no connection here
    try {
      pending->stream = std::make_unique<TlsStream>(std::move(pending->socket), ssl_->native_handle());
    } catch (const std::exception&) {  // no session, or a socket that would block the loop
      pending->timer.cancel();
      return;  // the socket closes with `pending`
    }
    pending->stream->async_handshake(
        asio::ssl::stream_base::server,
        [pending, context = std::move(context), refusing = std::move(refusing)](error_code e) mutable {
          pending->timer.cancel();
          if (e) {
            tls_log(TlsLogLevel::Debug, "mivo_server::server::tls", "handshake failed: " + ssl_error_text(e));
            return pending->close();
          }
          const unsigned char* proto = nullptr;
          unsigned int len = 0;
          SSL_get0_alpn_selected(pending->stream->native_handle(), &proto, &len);
          auto owned = std::move(pending->stream);
          const bool h2 = len == 2 && proto[0] == 'h' && proto[1] == '2';
          if (refusing) {
            if (h2) return close_stream(*owned);
            return refuse_connection(std::move(owned), std::move(refusing));
          }
          if (h2) return run_http2(std::move(owned), std::string(), std::move(context));
          std::make_shared<Sniffer<TlsStream>>(std::move(owned), std::move(context))->start();
        });
  }

  // Answers 503 to a connection over a cap and closes it.
  template <class Stream>
  static void refuse_connection(std::unique_ptr<Stream> stream, std::shared_ptr<RefusingCount> refusing) {
    static const std::string kAnswer = [] {
      const auto r = refusal(503, "too_many_connections", "Too many open connections; retry shortly");
      std::string out = "HTTP/1.1 503 Service Unavailable\r\n";
      for (const auto& h : r.headers) out += h.name + ": " + h.value + "\r\n";
      return out + "content-length: " + std::to_string(r.body.size()) + "\r\nconnection: close\r\n\r\n" +
             r.body;
    }();
    auto owned = std::shared_ptr<Stream>(std::move(stream));
    auto timer = std::make_shared<asio::steady_timer>(owned->get_executor());
    timer->expires_after(std::chrono::seconds(5));
    timer->async_wait([owned, timer](error_code e) {
      if (!e) close_stream(*owned);
    });
    asio::async_write(*owned, asio::buffer(kAnswer),
                      [owned, timer, refusing = std::move(refusing)](error_code, std::size_t) {
                        timer->cancel();
                        close_stream(*owned);
                      });
  }

  static constexpr std::size_t kMaxRefusing = 64;

  ServeOptions options_;
  unsigned threads_;
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  std::size_t next_loop_ = 0;  // touched only by the accept handler, on the first loop
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::shared_ptr<const routes::Router> router_;
  std::shared_ptr<const ConnectionLimits> limits_;
  std::shared_ptr<ConnectionGate> gate_;
  std::shared_ptr<BodyBudget> bodies_;
  std::shared_ptr<std::atomic<std::size_t>> refusing_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::optional<asio::ssl::context> ssl_;
};

}  // namespace

template <class Stream>
void run_http1(std::unique_ptr<Stream> stream, std::string initial, ConnectionContext context) {
  std::make_shared<Http1Session<Stream>>(std::move(stream), std::move(initial), std::move(context))->start();
}

template void run_http1<PlainStream>(std::unique_ptr<PlainStream>, std::string, ConnectionContext);
template void run_http1<TlsStream>(std::unique_ptr<TlsStream>, std::string, ConnectionContext);

}  // namespace detail

std::unique_ptr<Serving> prepare_serving(BoundServer server, ServeOptions options) {
  try {
    return std::make_unique<detail::Server>(std::move(server), options);
  } catch (const boost::system::system_error& e) {
    throw std::system_error(e.code().value(), std::generic_category(), e.what());
  }
}

}  // namespace mivo_server::server
