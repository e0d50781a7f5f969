// Internal to the serving units: the connection runners for HTTP/1.1 and
// HTTP/2 over a plain or TLS stream. Every handler of one connection runs on
// that connection's event loop, one thread; answers made on other threads are posted back.
#pragma once

#include "asio_pch.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mivo_server/connection_limits.hpp"
#include "mivo_server/ip.hpp"
#include "mivo_server/routes.hpp"
#include "tls_stream.hpp"

namespace mivo_server::server::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using PlainStream = tcp::socket;
using TlsStream = TlsSocket;

inline constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// How much of a body the server does not read (a request refused before its body, or cut short) it
// still takes in after the answer: twice the largest JSON body a route takes, so that a client that
// sends its whole body before it reads gets its answer for any body the API could have taken. Then
// an HTTP/1.1 connection closes and an HTTP/2 stream is reset.
inline constexpr std::uint64_t kUnreadBodyBudget = std::uint64_t{16} * 1024 * 1024;

struct ConnectionContext {
  std::shared_ptr<const routes::Router> router;
  std::optional<IpAddr> peer;
  bool tls_debug = false;
  std::shared_ptr<const ConnectionLimits> limits;
  std::shared_ptr<BodyBudget> bodies;
  std::shared_ptr<ConnectionGate::Slot> slot;  // this connection's place, held while it is open
};

// Ends a connection whose current phase ran out of time. Lives on the
// connection's event loop; `on_expiry` runs there unless the deadline was moved
// or cancelled first.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Deadline(const asio::any_io_executor& executor) : timer_(executor) {}

  // Moving a deadline later, or cancelling it, costs no timer call: the timer, on firing, waits on
  // until `at_` or does nothing. Only a sooner deadline than the timer's waits anew. (A request
  // moves its deadline several times; a timer call each time is a system call each time.)
  void arm(Clock::duration after, std::function<void()> on_expiry) {
    on_expiry_ = std::move(on_expiry);
    arm(after);
  }
  // Arms again with the last `on_expiry` given (there must have been one): no copy of it is made,
  // so a connection's many moves of its deadline allocate nothing.
  void arm(Clock::duration after) {
    at_ = Clock::now() + after;
    armed_ = true;
    if (!waiting_ || at_ < timer_at_) wait();
  }
  // Rate mode: every byte received buys time at `bytes_per_second`, but the
  // deadline never lies more than `slack` ahead.
  void credit(std::uint64_t bytes, std::uint64_t bytes_per_second, Clock::duration slack) {
    if (!armed_) return;
    const auto now = Clock::now();
    const auto bought =
        std::chrono::microseconds(bytes * 1000000 / std::max<std::uint64_t>(bytes_per_second, 1));
    at_ = std::min(at_ + std::chrono::duration_cast<Clock::duration>(bought), now + slack);
    if (!waiting_ || at_ < timer_at_) wait();
  }
  void cancel() { armed_ = false; }
  bool armed() const { return armed_; }

 private:
  void wait() {
    const auto generation = ++generation_;
    waiting_ = true;
    timer_at_ = at_;
    timer_.expires_at(at_);
    timer_.async_wait([this, generation](boost::system::error_code ec) {
      // An aborted wait was replaced by a sooner one, or the timer is gone with its owner.
      if (ec || generation != generation_) return;
      waiting_ = false;
      if (!armed_) return;
      if (Clock::now() < at_) return wait();
      armed_ = false;
      // A copy: the call may end the deadline's owner, and with it `on_expiry_`.
      const auto expired = on_expiry_;
      if (expired) expired();
    });
  }

  asio::steady_timer timer_;
  Clock::time_point at_{};        // when the armed deadline ends
  Clock::time_point timer_at_{};  // when the pending wait ends
  bool waiting_ = false;          // a wait is pending
  bool armed_ = false;            // the deadline stands
  std::function<void()> on_expiry_;
  std::uint64_t generation_ = 0;
};

// Lets the connection's place be given to a newcomer: `session.close()` then runs on the session's
// own loop, if the session is still there.
template <class Session>
void watch_eviction(Session& session, const ConnectionContext& context) {
  if (!context.slot) return;
  context.slot->on_evict([executor = session.executor(), weak = std::weak_ptr(session.shared_from_this())] {
    asio::post(executor, [weak] {
      if (const auto self = weak.lock()) self->close();
    });
  });
}

// `initial` holds bytes already read from the stream.
template <class Stream>
void run_http1(std::unique_ptr<Stream> stream, std::string initial, ConnectionContext context);
template <class Stream>
void run_http2(std::unique_ptr<Stream> stream, std::string initial, ConnectionContext context);

// Closes the stream (TLS: after a best-effort close_notify).
void close_stream(PlainStream& stream);
void close_stream(TlsStream& stream);

}  // namespace mivo_server::server::detail
