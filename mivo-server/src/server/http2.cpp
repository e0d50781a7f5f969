// HTTP/2 connections over nghttp2's server session, fed from the stream.
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "connection.hpp"
#include "request_boundary.hpp"
#include "response_head.hpp"
#include "tls_seal.hpp"

namespace mivo_server::server::detail {
namespace {

using boost::system::error_code;

struct StreamState {
  http::Request request;
  std::unique_ptr<BodyBudget::Reservation> reservation;  // bytes of `request.body`
  std::uint64_t limit = 0;
  std::string response_body;
  std::size_t sent = 0;
  std::shared_ptr<http::BodySource> source;  // a streamed answer, read a piece at a time
  std::uint64_t unread = 0;                  // bytes of `source` not read yet
  std::vector<char> piece;                   // read from `source`, sent from `piece_at`
  std::size_t piece_at = 0;
  std::uint64_t received = 0;
  bool dispatched = false;
  bool sink_stopped = false;   // the body sink refused further bytes
  bool request_ended = false;  // the peer's END_STREAM arrived
  bool head_request = false;   // a HEAD: its answer is the head alone
  bool answered = false;       // the answer went out whole
  std::uint64_t dropped = 0;   // body bytes that arrived after the stream was dispatched
  bool reset = false;          // reset for a body past the budget
};

// A header value without the optional white space around it, as HTTP/1.1 parsing leaves it.
std::string trimmed_value(std::string_view v) {
  const auto first = v.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(v.substr(first, v.find_last_not_of(" \t") - first + 1));
}

template <class Stream>
class Http2Session : public std::enable_shared_from_this<Http2Session<Stream>> {
 public:
  Http2Session(std::unique_ptr<Stream> stream, ConnectionContext context)
      : stream_(std::move(stream)), context_(std::move(context)), deadline_(stream_->get_executor()) {}

  ~Http2Session() {
    if (session_) nghttp2_session_del(session_);
  }

  void start(std::string initial) {
    nghttp2_session_callbacks* cbs = nullptr;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, &on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(cbs, &on_header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, &on_data_chunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, &on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, &on_stream_close);
    nghttp2_session_callbacks_set_on_frame_send_callback(cbs, &on_frame_send);
    nghttp2_session_callbacks_set_send_callback(cbs, &on_send);
    nghttp2_session_callbacks_set_send_data_callback(cbs, &on_send_data);
    // Request heads are bounded by nghttp2 itself, not here: a header block over its fixed 64 KiB
    // resets the stream (REFUSED_STREAM) before these callbacks see the end of the head, and a
    // single field over 64 KiB is a compression error that ends the connection (the decoder's
    // state cannot be resumed after it). So a 431 cannot be answered over HTTP/2 as over HTTP/1.1.
    // White space around a header value is trimmed below, as HTTP/1.1 parsing trims it, rather
    // than failing the stream.
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_no_rfc9113_leading_and_trailing_ws_validation(option, 1);
    nghttp2_session_server_new2(&session_, cbs, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(cbs);
    // Windows wide enough that a large upload is not paced by round trips; what arrives is
    // consumed at once (a sink or a budgeted body), so they hold no memory.
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 128},
                                               {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kStreamWindow},
                                               {NGHTTP2_SETTINGS_MAX_FRAME_SIZE, kMaxFrameIn}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
    watch_eviction(*this, context_);
    if (!initial.empty() && !feed(initial.data(), initial.size())) return close();
    watch(initial.size());
    flush();
    read();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    deadline_.cancel();
    close_stream(*stream_);
  }
  asio::any_io_executor executor() const { return stream_->get_executor(); }

 private:
  static Http2Session* self_of(void* user) { return static_cast<Http2Session*>(user); }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      auto& s = self_of(user)->streams_[frame->hd.stream_id];
      s.request.peer = self_of(user)->context_.peer;
      s.request.connection = self_of(user)->context_.slot;
    }
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                       const uint8_t* value, size_t valuelen, uint8_t, void* user) {
    auto it = self_of(user)->streams_.find(frame->hd.stream_id);
    if (it == self_of(user)->streams_.end()) return 0;
    auto& req = it->second.request;
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    std::string v = trimmed_value(std::string_view(reinterpret_cast<const char*>(value), valuelen));
    if (n == ":method")
      req.method = std::move(v);
    else if (n == ":path")
      http::split_target(v, req.path, req.query);
    else if (n == ":authority")
      req.authority = std::move(v);
    else if (!n.empty() && n[0] != ':')
      req.headers.push_back({std::string(n), std::move(v)});
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data, size_t len,
                           void* user) {
    auto it = self_of(user)->streams_.find(stream_id);
    if (it == self_of(user)->streams_.end()) return 0;
    auto& s = it->second;
    if (s.dispatched || s.request.body_too_large || s.sink_stopped) {
      s.dropped += len;
      self_of(user)->end_unread(stream_id, s);
      return 0;
    }
    if (s.received + len > s.limit) {
      s.request.body_too_large = true;
      s.request.body = std::string();
      s.reservation.reset();
      self_of(user)->dispatch_early(stream_id, s);
      return 0;
    }
    s.received += len;
    if (s.request.sink) {
      s.sink_stopped = !s.request.sink->write(reinterpret_cast<const char*>(data), len);
      if (s.sink_stopped) self_of(user)->dispatch_early(stream_id, s);
      return 0;
    }
    if (s.request.body.size() + len > s.reservation->bytes() &&
        !s.reservation->grow(s.request.body.size() + len - s.reservation->bytes()))
      return self_of(user)->refuse_stream(stream_id);
    s.request.body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }

  // A refused body is answered as soon as the refusal is known; the rest of it is dropped as it
  // arrives, never kept.
  void dispatch_early(std::int32_t id, StreamState& s) {
    if (s.dispatched) return;
    s.dispatched = true;
    dispatch(id, s.request);
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = self_of(user);
    auto it = self->streams_.find(frame->hd.stream_id);
    if (it == self->streams_.end()) return 0;
    auto& s = it->second;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      s.head_request = s.request.method == "HEAD";
      s.limit = self->context_.router->body_limit(s.request.method, s.request.path);
      if (const auto* cl = s.request.header("content-length")) {
        try {
          s.request.declared_length = std::stoull(*cl);
        } catch (const std::exception&) {
        }
        if (s.request.declared_length && *s.request.declared_length > s.limit)
          s.request.body_too_large = true;
      }
      if (!s.request.body_too_large) s.request.sink = self->context_.router->body_sink(s.request);
      // A sink takes each byte as it arrives, so its sender need never wait for the window: a
      // window update per round trip would pace an upload by the peer's wake-ups instead.
      if (s.request.sink)
        nghttp2_session_set_local_window_size(self->session_, NGHTTP2_FLAG_NONE, frame->hd.stream_id,
                                              kLargeWindow);
      if (!s.request.sink) {
        const auto declared = s.request.body_too_large ? 0 : s.request.declared_length.value_or(0);
        s.reservation = self->context_.bodies->reserve(declared);
        if (!s.reservation) return self->refuse_stream(frame->hd.stream_id);
      }
      // The caller proves who it is while the first bytes of its body are still in flight.
      if (!(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) self->authorize(frame->hd.stream_id, s.request);
    }
    const bool ended = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                       (frame->hd.flags & NGHTTP2_FLAG_END_STREAM);
    if (ended) s.request_ended = true;
    if (ended || s.request.body_too_large) self->dispatch_early(frame->hd.stream_id, s);
    return 0;
  }

  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
      return 0;
    auto& streams = self_of(user)->streams_;
    if (const auto it = streams.find(frame->hd.stream_id); it != streams.end()) {
      it->second.answered = true;
      self_of(user)->end_unread(frame->hd.stream_id, it->second);
    }
    return 0;
  }

  // A body nobody reads is taken in, and dropped, up to the budget after its answer went out; past
  // that the stream is reset (without error: the answer stands) and its sender stops.
  void end_unread(std::int32_t id, StreamState& s) {
    if (!s.answered || s.request_ended || s.reset || s.dropped <= kUnreadBodyBudget) return;
    s.reset = true;
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR);
  }

  static int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t, void* user) {
    auto& streams = self_of(user)->streams_;
    const auto it = streams.find(stream_id);
    if (it == streams.end()) return 0;
    const auto size =
        std::max<std::uint64_t>(it->second.request.body.size(), it->second.response_body.size());
    streams.erase(it);
    release_freed_memory_after(size);
    return 0;
  }

  // DATA frames carry their bytes straight from the body (or the piece of its source read last)
  // into the outgoing buffer: the frame's length is chosen here, its bytes copied by on_send_data.
  static ssize_t read_body(nghttp2_session*, int32_t, uint8_t*, size_t length, uint32_t* flags,
                           nghttp2_data_source* source, void*) {
    auto* s = static_cast<StreamState*>(source->ptr);
    *flags |= NGHTTP2_DATA_FLAG_NO_COPY;
    if (s->source) return read_source(*s, length, flags);
    const auto n = std::min(length, s->response_body.size() - s->sent);
    if (s->sent + n == s->response_body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  // A streamed answer is read from its source in large pieces, each cut into DATA frames.
  static ssize_t read_source(StreamState& s, size_t length, uint32_t* flags) {
    if (s.piece_at == s.piece.size()) {
      s.piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kSourcePiece, s.unread)));
      std::size_t n = 0;
      try {
        n = s.source->read(s.piece.data(), s.piece.size());
      } catch (const std::exception&) {
      }
      // The length is promised in the head: a body that cannot be read whole resets the stream.
      if (n == 0) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
      s.piece.resize(n);
      s.piece_at = 0;
      s.unread -= n;
    }
    const auto n = std::min(length, s.piece.size() - s.piece_at);
    if (s.unread == 0 && s.piece_at + n == s.piece.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  // Frames other than DATA, serialised by the session; taken whole until the buffer is full.
  static ssize_t on_send(nghttp2_session*, const uint8_t* data, size_t length, int, void* user) {
    auto& out = self_of(user)->outgoing_;
    if (out.size() >= kMaxOutgoing) return NGHTTP2_ERR_WOULDBLOCK;
    out.append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
  }

  // A whole DATA frame: its head, then the bytes read_body chose, then any padding. A full buffer
  // has the session offer the same frame again at the next flush.
  static int on_send_data(nghttp2_session*, nghttp2_frame* frame, const uint8_t* head, size_t length,
                          nghttp2_data_source* source, void* user) {
    auto& out = self_of(user)->outgoing_;
    if (out.size() >= kMaxOutgoing) return NGHTTP2_ERR_WOULDBLOCK;
    auto& s = *static_cast<StreamState*>(source->ptr);
    const std::size_t padding = frame->data.padlen;
    out.append(reinterpret_cast<const char*>(head), 9);
    if (padding > 0) out.push_back(static_cast<char>(padding - 1));
    if (s.source) {
      out.append(s.piece.data() + s.piece_at, length);
      s.piece_at += length;
      if (s.unread == 0 && s.piece_at == s.piece.size()) {
        s.source.reset();
        std::vector<char>().swap(s.piece);
        s.piece_at = 0;
      }
    } else {
      out.append(s.response_body.data() + s.sent, length);
      s.sent += length;
    }
    if (padding > 1) out.append(padding - 1, '\0');
    return 0;
  }

  // Refuses a stream that would take more memory than the server has for bodies.
  int refuse_stream(std::int32_t id) {
    if (auto it = streams_.find(id); it != streams_.end()) {
      it->second.dispatched = true;
      it->second.request.body = std::string();
      it->second.reservation.reset();
    }
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
    return 0;
  }

  void authorize(std::int32_t id, const http::Request& request) {
    http::Request head;
    head.method = request.method;
    head.path = request.path;
    head.query = request.query;
    head.authority = request.authority;
    head.headers = request.headers;
    head.peer = request.peer;
    auto self = this->shared_from_this();
    context_.router->authorize(std::move(head), [self, id](http::Response answer) {
      if (answer.status == routes::Router::kAdmitted) return;
      asio::post(self->stream_->get_executor(), [self, id, answer = std::move(answer)]() mutable {
        auto it = self->streams_.find(id);
        if (it == self->streams_.end() || it->second.dispatched) return;
        it->second.dispatched = true;
        it->second.request.body = std::string();
        it->second.reservation.reset();
        ++self->in_handlers_;
        self->respond(id, std::move(answer));
      });
    });
  }

  // Keeps the connection's deadline: none while a handler works, a rate for
  // requests being received, the idle limit otherwise.
  void watch(std::size_t received) {
    const auto& limits = *context_.limits;
    if (in_handlers_ > 0) return deadline_.cancel();
    const bool receiving = std::any_of(streams_.begin(), streams_.end(),
                                       [](const auto& entry) { return !entry.second.dispatched; });
    std::weak_ptr<Http2Session> weak = this->shared_from_this();
    const auto expire = [weak] {
      if (auto self = weak.lock()) self->close();
    };
    if (receiving) {
      if (!receiving_ || !deadline_.armed())
        deadline_.arm(limits.request_head, expire);
      else
        deadline_.credit(received, limits.min_bytes_per_second, limits.request_head);
    } else if (receiving_ || !deadline_.armed()) {
      deadline_.arm(limits.idle_http2, expire);
    }
    receiving_ = receiving;
  }

  void dispatch(std::int32_t id, http::Request& request) {
    if (in_handlers_++ == 0 && context_.slot) context_.slot->set_busy(true);
    auto self = this->shared_from_this();
    handle_request(*context_.router, std::move(request), [self, id](http::Response response) {
      asio::post(self->stream_->get_executor(), [self, id, response = std::move(response)]() mutable {
        self->respond(id, std::move(response));
      });
    });
  }

  void respond(std::int32_t id, http::Response response) {
    if (--in_handlers_ == 0 && context_.slot) context_.slot->set_busy(false);
    watch(0);
    auto it = streams_.find(id);
    if (it == streams_.end() || !session_) return;
    auto& s = it->second;
    s.response_body = std::move(response.body);
    s.source = std::move(response.source);
    s.unread = s.source ? s.source->size() : 0;
    const auto status = std::to_string(response.status);
    const auto length = std::to_string(s.source ? s.unread : s.response_body.size());
    if (!sends_body(s.head_request, response.status)) {
      std::string().swap(s.response_body);
      s.source.reset();
      s.unread = 0;
    }
    std::vector<nghttp2_nv> nva;
    const auto add = [&nva](const std::string& n, const std::string& v) {
      nva.push_back({reinterpret_cast<uint8_t*>(const_cast<char*>(n.data())),
                     reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                     NGHTTP2_NV_FLAG_NONE});
    };
    const std::string status_name = ":status", length_name = "content-length";
    add(status_name, status);
    for (const auto& h : response.headers) add(h.name, h.value);
    if (status_has_body(response.status)) add(length_name, length);
    nghttp2_data_provider provider{};
    provider.source.ptr = &s;
    provider.read_callback = &read_body;
    const bool has_body = s.source ? s.unread > 0 : !s.response_body.empty();
    if (s.source && !has_body) s.source.reset();
    nghttp2_submit_response(session_, id, nva.data(), nva.size(), has_body ? &provider : nullptr);
    flush();
  }

  bool feed(const char* data, std::size_t size) {
    const auto rv = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(data), size);
    return rv >= 0;
  }

  void read() {
    stream_->async_read_some(asio::buffer(chunk_),
                             [self = this->shared_from_this()](error_code ec, std::size_t n) {
                               if (ec || !self->feed(self->chunk_.data(), n)) return self->close();
                               self->watch(n);
                               self->flush();
                               if (!self->closed_) self->read();
                             });
  }

  // Writes whatever the session has queued, one write at a time. Under TLS each buffer is sealed
  // straight onto the socket, in writes of several records; only what the socket does not take
  // waits for room. A few buffers go out in a turn of the loop, so that other connections on this
  // thread, and the peer's window updates, are not kept waiting.
  void flush() {
    if (writing_ || closed_) return;
    for (int pieces = 1;; ++pieces) {
      outgoing_.clear();
      if (nghttp2_session_send(session_) != 0) return close();
      if (outgoing_.empty()) {
        if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) close();
        return;
      }
      writing_ = true;
      const auto next = [self = this->shared_from_this()](error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) return self->close();
        self->flush();
      };
      if constexpr (std::is_same_v<Stream, TlsStream>) {
        if (!outlet_) {
          try {
            outlet_.emplace();
          } catch (const std::bad_alloc&) {
            return close();
          }
        }
        sealed_.clear();
        if (!seal_and_send(stream_->native_handle(), stream_->next_layer().native_handle(),
                           {std::string_view(outgoing_)}, sealed_, *outlet_))
          return close();
        if (!sealed_.empty()) return asio::async_write(stream_->next_layer(), asio::buffer(sealed_), next);
        writing_ = false;
        if (pieces < kPiecesPerTurn) continue;
        writing_ = true;
        return asio::post(stream_->get_executor(), [next] { next({}, 0); });
      } else {
        return asio::async_write(*stream_, asio::buffer(outgoing_), next);
      }
    }
  }

  static constexpr std::size_t kSourcePiece = std::size_t{256} * 1024;
  // Under TLS a buffer small enough to stay in the cache while it is filled, sealed and sent.
  static constexpr std::size_t kMaxOutgoing =
      std::is_same_v<Stream, TlsStream> ? std::size_t{64} * 1024 : std::size_t{256} * 1024;
  static constexpr int kPiecesPerTurn = 4;
  static constexpr std::uint32_t kStreamWindow = 1024 * 1024;
  // Twice the largest upload, and far enough below the largest window that a peer that has not
  // applied our initial window yet still counts it without overflow.
  static constexpr std::int32_t kLargeWindow = std::int32_t{1} << 30;
  // Every stream's bytes are consumed as they arrive, and each stream keeps its own window: the
  // connection's adds no bound of its own, only round trips.
  static constexpr std::int32_t kConnectionWindow = kLargeWindow;
  static constexpr std::uint32_t kMaxFrameIn = (1u << 24) - 1;

  std::unique_ptr<Stream> stream_;
  ConnectionContext context_;
  Deadline deadline_;
  std::size_t in_handlers_ = 0;  // dispatched requests not answered yet
  bool receiving_ = false;       // a request was being received at the last watch
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, StreamState> streams_;
  std::array<char, 64 * 1024> chunk_{};
  std::string outgoing_;
  std::vector<char> sealed_;            // TLS: records of `outgoing_` the socket has not taken yet
  std::optional<RecordOutlet> outlet_;  // TLS: made at the first write
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace

template <class Stream>
void run_http2(std::unique_ptr<Stream> stream, std::string initial, ConnectionContext context) {
  std::make_shared<Http2Session<Stream>>(std::move(stream), std::move(context))->start(std::move(initial));
}

template void run_http2<PlainStream>(std::unique_ptr<PlainStream>, std::string, ConnectionContext);
template void run_http2<TlsStream>(std::unique_ptr<TlsStream>, std::string, ConnectionContext);

}  // namespace mivo_server::server::detail
