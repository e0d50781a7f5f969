#include "Companion/RelayWebSocket.hpp"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <functional>
#include <thread>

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
  Worker(QUrl url, Headers headers, int timeoutSeconds, Report report, ReportSent reportSent)
      : url_(std::move(url)),
        headers_(std::move(headers)),
        timeout_(timeoutSeconds),
        report_(std::move(report)),
        reportSent_(std::move(reportSent)),
        tls_(asio::ssl::context::tls_client),
        guard_(asio::make_work_guard(io_)) {
    tls_.set_default_verify_paths();
    tls_.set_verify_mode(asio::ssl::verify_peer);
  }

  void start() {
    thread_ = std::thread([self = shared_from_this()] { self->io_.run(); });
  }

  // On the owner's thread: ends the io thread at once, then lets every pending handler run
  // aborted, so none of them keeps the worker alive.
  void stop() {
    asio::post(io_, [this] { io_.stop(); });
    if (thread_.joinable()) thread_.join();
    report_ = [](Event) {};
    reportSent_ = [](quint64, QString) {};
    beast::error_code ignored;
    if (plain_ || secure_) lowest().socket().close(ignored);
    if (resolver_) resolver_->cancel();
    guard_.reset();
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
      if (self->outgoing_.size() == 1) self->doWrite();
    });
  }
  void close() {
    asio::post(io_, [self = shared_from_this()] { self->closeNow(); });
  }

 private:
  using Plain = websocket::stream<beast::tcp_stream>;
  using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  void fail(const std::string& what, int status = 0) {
    Event event;
    event.kind = Event::Kind::failed;
    event.httpStatus = status;
    event.message = QString::fromStdString(what);
    report_(std::move(event));
  }

  template <class F>
  void withStream(F&& f) {
    if (plain_)
      f(*plain_);
    else if (secure_)
      f(*secure_);
  }

  beast::tcp_stream& lowest() {
    return plain_ ? beast::get_lowest_layer(*plain_) : beast::get_lowest_layer(*secure_);
  }

  void doOpen() {
    const bool secure = url_.scheme() == QLatin1String("wss");
    if (!secure && !(url_.scheme() == QLatin1String("ws") && QHostAddress(url_.host()).isLoopback()))
      return fail("The relay address must use a secure connection.");
    host_ = url_.host().toStdString();
    target_ = url_.path(QUrl::FullyEncoded).toStdString();
    if (target_.empty()) target_ = "/";
    const int port = url_.port(secure ? 443 : 80);
    if (secure) {
      secure_ = std::make_unique<Secure>(io_, tls_);
      auto& ssl = secure_->next_layer();
      if (!SSL_set_tlsext_host_name(ssl.native_handle(), host_.c_str()))
        return fail("The relay's name is invalid.");
      ssl.set_verify_callback(asio::ssl::host_name_verification(host_));
    } else {
      plain_ = std::make_unique<Plain>(io_);
    }
    resolver_ = std::make_unique<tcp::resolver>(io_);
    resolver_->async_resolve(
        host_, std::to_string(port),
        [self = shared_from_this()](beast::error_code error, tcp::resolver::results_type results) {
          if (error) return self->fail(error.message());
          self->lowest().expires_after(std::chrono::seconds(self->timeout_));
          self->lowest().async_connect(results, [self](beast::error_code e, const tcp::endpoint&) {
            if (e) return self->fail(e.message());
            if (self->secure_) {
              self->secure_->next_layer().async_handshake(asio::ssl::stream_base::client,
                                                          [self](beast::error_code h) {
                                                            if (h) return self->fail(h.message());
                                                            self->upgrade();
                                                          });
            } else {
              self->upgrade();
            }
          });
        });
  }

  void upgrade() {
    lowest().expires_never();
    withStream([this](auto& ws) {
      websocket::stream_base::timeout timeouts =
          websocket::stream_base::timeout::suggested(beast::role_type::client);
      timeouts.handshake_timeout = std::chrono::seconds(timeout_);
      ws.set_option(timeouts);
      ws.set_option(websocket::stream_base::decorator([headers = headers_](websocket::request_type& request) {
        for (const auto& [name, value] : headers)
          request.set(beast::string_view(name.constData(), static_cast<size_t>(name.size())),
                      beast::string_view(value.constData(), static_cast<size_t>(value.size())));
      }));
      ws.async_handshake(response_, host_, target_, [self = shared_from_this()](beast::error_code error) {
        if (error) return self->fail(error.message(), static_cast<int>(self->response_.result_int()));
        Event event;
        event.kind = Event::Kind::opened;
        self->report_(std::move(event));
      });
    });
  }

  void doRead() {
    if (!plain_ && !secure_) return fail("The relay connection is closed.");
    withStream([this](auto& ws) {
      ws.async_read(buffer_, [self = shared_from_this(), &ws](beast::error_code error, std::size_t) {
        if (error) return self->fail(error.message());
        Event event;
        event.kind = Event::Kind::frame;
        event.text = ws.got_text();
        const auto data = self->buffer_.cdata();
        event.data = QByteArray(static_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
        self->buffer_.consume(self->buffer_.size());
        self->report_(std::move(event));
      });
    });
  }

  void doWrite() {
    if (!plain_ && !secure_) {
      for (const auto& [number, text] : outgoing_)
        reportSent_(number, QStringLiteral("The relay connection is closed."));
      outgoing_.clear();
      return;
    }
    withStream([this](auto& ws) {
      ws.text(true);
      const QByteArray& front = outgoing_.front().second;
      ws.async_write(asio::buffer(front.constData(), static_cast<size_t>(front.size())),
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       const quint64 number = self->outgoing_.front().first;
                       self->outgoing_.pop_front();
                       self->reportSent_(number, error ? QString::fromStdString(error.message()) : QString());
                       if (!self->outgoing_.empty()) self->doWrite();
                     });
    });
  }

  void closeNow() {
    if (resolver_) resolver_->cancel();
    const auto closed = [self = shared_from_this()](beast::error_code) {
      Event event;
      event.kind = Event::Kind::closed;
      self->report_(std::move(event));
    };
    if (!plain_ && !secure_) return closed({});
    // Going away; the socket goes down within a second whatever the peer answers.
    lowest().expires_after(std::chrono::seconds(1));
    bool open = false;
    withStream([&](auto& ws) {
      open = ws.is_open();
      if (open) ws.async_close(websocket::close_code::going_away, closed);
    });
    if (!open) {
      beast::error_code ignored;
      lowest().socket().close(ignored);
      closed({});
    }
  }

  QUrl url_;
  Headers headers_;
  int timeout_;
  Report report_;
  ReportSent reportSent_;
  asio::io_context io_;
  asio::ssl::context tls_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
  std::unique_ptr<tcp::resolver> resolver_;
  std::unique_ptr<Plain> plain_;
  std::unique_ptr<Secure> secure_;
  std::string host_;
  std::string target_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<quint64, QByteArray>> outgoing_;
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
              self->sendResults_[number] = error;
              Q_EMIT self->sent(number, error);
            },
            Qt::QueuedConnection);
      });
  worker_->start();
}

RelayWebSocket::~RelayWebSocket() { worker_->stop(); }

void RelayWebSocket::open() { worker_->open(); }
void RelayWebSocket::readNext() { worker_->readNext(); }
quint64 RelayWebSocket::sendText(QByteArray text) {
  worker_->sendText(++lastSend_, std::move(text));
  return lastSend_;
}
void RelayWebSocket::close() { worker_->close(); }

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
