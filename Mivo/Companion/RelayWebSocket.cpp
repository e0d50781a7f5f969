/*
 * Runs one client web socket on a worker's own io thread and hands its outcomes to the owner's
 * event loop. Calls on the QObject forward to the shared Worker, which posts them to its io
 * context, so the socket, read buffer and send queue need no lock. An open goes through resolve,
 * connect and upgrade; reads and sends belong after it has reported `opened`. Outcomes come back
 * through two callbacks that queue onto the owner's thread and fill events_ or sendResults_ before
 * the signal goes out. Destruction joins the io thread first and only then touches the worker's
 * state from the owner's thread.
 */
#include "Companion/RelayWebSocket.hpp"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>
#include <functional>
#include <thread>

#include "Companion/RelayByteStream.hpp"
#include "Data/AppLog.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The worker lives on its own io thread; every handler runs there and reports through `report`.
class RelayWebSocket::Worker : public std::enable_shared_from_this<RelayWebSocket::Worker> {
 public:
  using Report = std::function<void(Event)>;
  using ReportSent = std::function<void(quint64, QString)>;
  // The work guard keeps run() from returning while nothing is pending, for example before open()
  // or between two reads.
  Worker(QUrl url, Headers headers, int timeoutSeconds, Report report, ReportSent reportSent)
      : url_(std::move(url)),
        headers_(std::move(headers)),
        timeout_(timeoutSeconds),
        report_(std::move(report)),
        reportSent_(std::move(reportSent)),
        guard_(asio::make_work_guard(io_)) {}

  // Separate from the constructor because shared_from_this() needs a shared_ptr that already owns
  // the worker. The thread's own reference keeps io_ alive for as long as run() uses it.
  void start() {
    thread_ = std::thread([self = shared_from_this()] { self->io_.run(); });
  }

  // On the owner's thread: ends the io thread at once, then lets every pending handler run
  // aborted, so none of them keeps the worker alive.
  void stop() {
    // A plain `this` is enough here: the caller still holds the worker while it joins below.
    asio::post(io_, [this] { io_.stop(); });
    if (thread_.joinable()) thread_.join();
    // Replaced only after the join, when the io thread can no longer be calling them. The handlers
    // drained below then report to nobody, as the owner is being destroyed.
    report_ = [](const Event&) {};
    reportSent_ = [](quint64, const QString&) {};
    if (ws_) ws_->next_layer().transport().closeSocket();
    if (resolver_) resolver_->cancel();
    if (closeDeadline_) closeDeadline_->cancel();
    guard_.reset();
    // A stopped context runs nothing until restarted: poll() would return at once, and the queued
    // handlers, which hold `self` inside the worker's own io_, would keep the worker alive in a
    // cycle.
    io_.restart();
    io_.poll();
  }

  void open() {
    asio::post(io_, [self = shared_from_this()] { self->doOpen(); });
  }
  void readNext() {
    asio::post(io_, [self = shared_from_this()] { self->doRead(); });
  }
  void sendText(quint64 number, QByteArray text) {
    asio::post(io_, [self = shared_from_this(), number, text = std::move(text)]() mutable {
      self->outgoing_.emplace_back(number, std::move(text));
      // The text being written stays at the front until its handler runs, so a size of 1 after
      // adding means that no write is under way. A second text makes the size 2 and is started by
      // the first one's handler; Beast allows one write at a time.
      if (self->outgoing_.size() == 1) self->doWrite();
    });
  }
  void close() {
    asio::post(io_, [self = shared_from_this()] { self->closeNow(); });
  }

 private:
  // One web socket type for plain and TLS connections alike.
  using Socket = websocket::stream<relay::ByteStream>;

  // Only reports; the socket and the queue stay as they are.
  void fail(const std::string& what, int status = 0) {
    Event event;
    event.kind = Event::Kind::failed;
    event.httpStatus = status;
    event.message = QString::fromStdString(what);
    report_(std::move(event));
  }

  relay::ByteTransport& transport() { return ws_->next_layer().transport(); }

  void doOpen() {
    const bool secure = url_.scheme() == QLatin1String("wss");
    if (!secure && !(url_.scheme() == QLatin1String("ws") && QHostAddress(url_.host()).isLoopback()))
      return fail("The relay address must use a secure connection.");
    host_ = url_.host().toStdString();
    target_ = url_.path(QUrl::FullyEncoded).toStdString();
    // An HTTP request line needs a target, so a URL without a path asks for the root.
    if (target_.empty()) target_ = "/";
    const int port = url_.port(secure ? 443 : 80);
    try {
      ws_ = std::make_unique<Socket>(secure ? relay::makeTlsTransport(io_, host_)
                                            : relay::makePlainTransport(io_));
    } catch (const std::exception& error) {
      // The assignment did not happen, so on a first open ws_ stays null, which doRead, doWrite
      // and closeNow test for.
      return fail(error.what());
    }
    resolver_ = std::make_unique<tcp::resolver>(io_);
    resolver_->async_resolve(
        host_, std::to_string(port),
        [self = shared_from_this()](beast::error_code error, const tcp::resolver::results_type& results) {
          if (error) return self->fail(error.message());
          self->transport().connect(results, std::chrono::seconds(self->timeout_),
                                    [self](beast::error_code e) {
                                      if (e) return self->fail(e.message());
                                      self->upgrade();
                                    });
        });
  }

  void upgrade() {
    websocket::stream_base::timeout timeouts =
        websocket::stream_base::timeout::suggested(beast::role_type::client);
    // Replaces the suggested handshake limit with the caller's; it covers the upgrade, while
    // connect() was given the same number of seconds for itself.
    timeouts.handshake_timeout = std::chrono::seconds(timeout_);
    ws_->set_option(timeouts);
    // A message past this fails the read while it streams, before it is held whole.
    ws_->read_message_max(static_cast<std::size_t>(mivo_base::answer_budget::kRelayMessage));
    // Must be set before the handshake, which calls it on the outgoing request. It holds its own
    // copy of the headers. set() replaces a field of the same name, so of two headers with one
    // name the last is sent.
    ws_->set_option(websocket::stream_base::decorator([headers = headers_](websocket::request_type& request) {
      for (const auto& [name, value] : headers)
        request.set(beast::string_view(name.constData(), static_cast<size_t>(name.size())),
                    beast::string_view(value.constData(), static_cast<size_t>(value.size())));
    }));
    // The response is a member because it has to live until the handler runs; after a refused
    // upgrade it holds the server's status.
    ws_->async_handshake(response_, host_, target_, [self = shared_from_this()](beast::error_code error) {
      if (error) return self->fail(error.message(), static_cast<int>(self->response_.result_int()));
      Event event;
      event.kind = Event::Kind::opened;
      self->report_(std::move(event));
    });
  }

  // Beast allows one read at a time, so the next call has to wait until the previous one has
  // reported.
  void doRead() {
    if (!ws_) return fail("The relay connection is closed.");
    ws_->async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->fail(error.message());
      Event event;
      event.kind = Event::Kind::frame;
      event.text = self->ws_->got_text();
      const auto data = self->buffer_.cdata();
      event.data = QByteArray(static_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
      // The event holds a deep copy by now. Without this the next read would append to the buffer
      // and its frame would begin with this one's bytes.
      self->buffer_.consume(self->buffer_.size());
      self->report_(std::move(event));
    });
  }

  void doWrite() {
    if (!ws_) {
      // Without a socket each queued text still gets its result, so no sender waits for ever.
      for (const auto& [number, text] : outgoing_)
        reportSent_(number, QStringLiteral("The relay connection is closed."));
      outgoing_.clear();
      return;
    }
    ws_->text(true);
    const QByteArray& front = outgoing_.front().second;
    // The buffer only points at the bytes. They stay valid because the entry is popped in the
    // handler, and adding to the end of a deque does not move its front.
    ws_->async_write(asio::buffer(front.constData(), static_cast<size_t>(front.size())),
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       const quint64 number = self->outgoing_.front().first;
                       self->outgoing_.pop_front();
                       self->reportSent_(number, error ? QString::fromStdString(error.message()) : QString());
                       // Continues after an error too, so each later text is tried and gets a
                       // result of its own.
                       if (!self->outgoing_.empty()) self->doWrite();
                     });
  }

  void closeNow() {
    if (resolver_) resolver_->cancel();
    // Ignores the error, so `closed` is reported even when the deadline cut the closing handshake
    // short.
    const auto closed = [self = shared_from_this()](beast::error_code) {
      Event event;
      event.kind = Event::Kind::closed;
      self->report_(std::move(event));
    };
    if (!ws_) return closed({});
    // Not yet upgraded, or already down: there is no closing handshake to make, and closing the
    // socket aborts a connect under way.
    if (!ws_->is_open()) {
      transport().closeSocket();
      return closed({});
    }
    // Going away; the socket goes down within a second whatever the peer answers, also under a
    // read or write already under way (a stream's own expiry reaches only the ones started after it).
    closeDeadline_ = std::make_unique<asio::steady_timer>(io_, std::chrono::seconds(1));
    closeDeadline_->async_wait([self = shared_from_this()](beast::error_code error) {
      // A cancelled wait arrives with an error and leaves the socket alone.
      if (!error && self->ws_) self->transport().closeSocket();
    });
    ws_->async_close(websocket::close_code::going_away,
                     [self = shared_from_this(), closed](beast::error_code error) {
                       if (self->closeDeadline_) self->closeDeadline_->cancel();
                       closed(error);
                     });
  }

  QUrl url_;
  Headers headers_;
  int timeout_;
  Report report_;
  ReportSent reportSent_;
  // Declared before the guard, resolver, socket and timer that use it, so it is destroyed after
  // them.
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
  std::unique_ptr<tcp::resolver> resolver_;
  std::unique_ptr<Socket> ws_;
  std::string host_;
  std::string target_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<quint64, QByteArray>> outgoing_;
  // While a close waits for the peer's answer.
  std::unique_ptr<asio::steady_timer> closeDeadline_;
};

RelayWebSocket::RelayWebSocket(QUrl url, Headers headers, int timeoutSeconds, QObject* parent)
    : QObject(parent) {
  QPointer<RelayWebSocket> self(this);
  worker_ = std::make_shared<Worker>(
      std::move(url), std::move(headers), timeoutSeconds,
      [self](Event event) {
        // Delivered on the owner's thread while the socket object exists.
        QMetaObject::invokeMethod(
            self.data(),
            [self, event = std::move(event)]() mutable {
              if (self) self->post(std::move(event));
            },
            Qt::QueuedConnection);
      },
      [self](quint64 number, QString error) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, number, error = std::move(error)] {
              if (!self) return;
              // Stored before the signal, so a slot on `sent` can already ask for the result.
              self->sendResults_[number] = error;
              Q_EMIT self->sent(number, error);
            },
            Qt::QueuedConnection);
      });
  worker_->start();
}

RelayWebSocket::~RelayWebSocket() {
  // An exception leaving a destructor would end the program.
  try {
    worker_->stop();
  } catch (const std::exception& error) {
    // A failed join or a handler throwing while drained: the socket is gone either way.
    qCWarning(AppLog::localAI, "The relay socket did not stop cleanly: %s", error.what());
  }
}

void RelayWebSocket::open() { worker_->open(); }
void RelayWebSocket::readNext() { worker_->readNext(); }
// Numbers start at 1. The result is queued to this thread, so `sent` cannot come before the caller
// has the number.
quint64 RelayWebSocket::sendText(QByteArray text) {
  worker_->sendText(++lastSend_, std::move(text));
  return lastSend_;
}
void RelayWebSocket::close() { worker_->close(); }

// No value means not ended, unknown or already taken; an empty string means success.
std::optional<QString> RelayWebSocket::sendResult(quint64 number) const {
  const auto found = sendResults_.find(number);
  if (found == sendResults_.end()) return std::nullopt;
  return found->second;
}

std::optional<QString> RelayWebSocket::takeSendResult(quint64 number) {
  std::optional<QString> result = sendResult(number);
  sendResults_.erase(number);
  return result;
}

// Needs hasEvent(): front() of an empty deque is undefined.
RelayWebSocket::Event RelayWebSocket::takeEvent() {
  Event event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void RelayWebSocket::post(Event event) {
  events_.push_back(std::move(event));
  Q_EMIT eventReady();
}

}  // namespace mivo
