/*
 * Runs a WebSocket server on one Asio thread: accept passes each socket to handle, which reads and
 * records the upgrade request, then refuses it or makes it the current client and starts the read
 * loop. RelayStub's methods reach that thread in two ways. Settings and records are fields under
 * `mutex`, while sends, drops and the stop are posted to io_, so that ws_ and outgoing_ are used
 * by the server's thread alone.
 */
#include "RelayStub.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "Companion/CompanionKeys.hpp"
#include "Companion/CompanionP256.hpp"
#include "Companion/CompanionRules.hpp"
#include "Companion/MivoCompanionRelayConnection.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The handlers capture a plain `this`, so the object must outlive its thread: RelayStub's
// destructor joins it through stop before letting the server go.
class RelayStub::Server : public std::enable_shared_from_this<RelayStub::Server> {
 public:
  // Port 0 lets the system choose a free port. The acceptor is bound and listening once
  // constructed, so port() has its answer before start. It needs io_, which is therefore declared
  // first.
  Server() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  void start() {
    // Queued before the thread starts: with no work pending, io_.run() would return at once.
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  void stop() {
    // Posted rather than done here, because the server's thread may be using these sockets.
    // Stopping io_ makes run() return, which the join waits for.
    asio::post(io_, [this] {
      // The closing calls fill `ignored` and return the same code again.
      beast::error_code ignored;
      acceptor_.close(ignored);                                        // NOLINT(bugprone-unused-return-value)
      if (ws_) beast::get_lowest_layer(*ws_).socket().close(ignored);  // NOLINT(bugprone-unused-return-value)
      io_.stop();
    });
    if (thread_.joinable()) thread_.join();
  }

  quint16 port() const { return acceptor_.local_endpoint().port(); }

  mutable mivo_base::Mutex mutex;
  QByteArray publicKey GUARDED_BY(mutex);
  int refusal GUARDED_BY(mutex) = 0;
  int upgrades GUARDED_BY(mutex) = 0;
  std::map<std::string, std::string> headers GUARDED_BY(mutex);
  bool signatureValid GUARDED_BY(mutex) = false;
  std::vector<QByteArray> received GUARDED_BY(mutex);
  int closeCode GUARDED_BY(mutex) = 0;
  bool connected GUARDED_BY(mutex) = false;
  std::function<void()> onReceived;

  void send(QByteArray frame, bool binary) {
    asio::post(io_, [this, frame = std::move(frame), binary] {
      outgoing_.emplace_back(frame, binary);
      // A WebSocket stream allows one async_write at a time, so only a frame that finds the queue
      // empty starts one. Of three frames queued in a burst, the first is written and the other
      // two wait for write's completion handler.
      if (outgoing_.size() == 1) write();
    });
  }
  void drop() {
    asio::post(io_, [this] {
      beast::error_code ignored;
      if (ws_) beast::get_lowest_layer(*ws_).socket().close(ignored);  // NOLINT(bugprone-unused-return-value)
    });
  }

 private:
  using Stream = websocket::stream<beast::tcp_stream>;

  void accept() {
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
      // An error, such as the one from closing the acceptor in stop, ends the accept loop.
      if (error) return;
      handle(std::move(socket));
      accept();
    });
  }

  void handle(tcp::socket socket) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    beast::error_code error;
    // A blocking read on the server's thread: until the request has arrived, no other connection
    // is accepted and no queued frame goes out.
    http::read(socket, buffer, request, error);
    if (error) return;
    std::map<std::string, std::string> seen;
    // Names are kept as the client spelled them, and the lookup below is case-sensitive, so the
    // headers must arrive in lower case to be found. Of a repeated header the last value stays.
    for (const auto& field : request) seen[std::string(field.name_string())] = std::string(field.value());
    const auto get = [&seen](const char* name) {
      const auto found = seen.find(name);
      return found == seen.end() ? QString() : QString::fromStdString(found->second);
    };
    // Rebuilt from the received headers with the client's own function, so the check covers the
    // values that were actually sent. A role other than "mac", a missing one included, is read as
    // iphone.
    const QString message = MivoCompanionRelayConnection::signedMessage(
        get("x-mivo-companion-role") == QLatin1String("mac") ? MivoCompanionRole::mac
                                                             : MivoCompanionRole::iphone,
        get("x-mivo-companion-pair-id"), get("x-mivo-companion-device-id"),
        get("x-mivo-companion-device-time"), get("x-mivo-companion-device-nonce"));
    int refusalStatus = 0;
    {
      const mivo_base::MutexLock lock(mutex);
      ++upgrades;
      headers = seen;
      const auto signature = fromBase64URLUnpadded(get("x-mivo-companion-device-signature"));
      // Only recorded: an invalid signature does not refuse the upgrade, `refusal` alone does
      // that. The key must be set before the client connects, as it is read here once per request.
      signatureValid = signature && p256::verify(message.toUtf8(), *signature, publicKey);
      // Copied so that the response is written without holding the lock.
      refusalStatus = refusal;
    }
    if (refusalStatus != 0) {
      http::response<http::string_body> refused{static_cast<http::status>(refusalStatus), request.version()};
      refused.body() = "refused";
      refused.prepare_payload();
      http::write(socket, refused, error);
      socket.shutdown(tcp::socket::shutdown_both, error);  // NOLINT(bugprone-unused-return-value): in `error`
      return;
    }
    // The newest client replaces the one before it. That one's pending read still completes, which
    // is why read compares streams.
    ws_ = std::make_unique<Stream>(std::move(socket));
    // The request was already taken off the socket above, so it is handed over here instead of
    // being read again.
    ws_->accept(request, error);
    if (error) return;
    {
      const mivo_base::MutexLock lock(mutex);
      connected = true;
    }
    read();
  }

  void read() {
    ws_->async_read(buffer_, [this, ws = ws_.get()](beast::error_code error, std::size_t) {
      // A late completion for a replaced stream must not mark the new client as disconnected or
      // touch the buffer it reads into.
      if (ws != ws_.get()) return;
      if (error) {
        const mivo_base::MutexLock lock(mutex);
        connected = false;
        // Set only when a close frame ended the connection; a lost connection leaves the earlier
        // code in place.
        if (error == websocket::error::closed) closeCode = ws->reason().code;
        return;
      }
      const auto data = buffer_.cdata();
      std::function<void()> notify;
      {
        const mivo_base::MutexLock lock(mutex);
        received.emplace_back(static_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
        // Copied under the lock and called after it is released, so the callback can use
        // RelayStub's methods, which take the same mutex.
        notify = onReceived;
      }
      if (notify) notify();
      // async_read appends to the buffer, so without this the next message would begin with the
      // bytes of this one.
      buffer_.consume(buffer_.size());
      read();
    });
  }

  void write() {
    // Without a client the queued frames are discarded, not held for the next one.
    if (!ws_) return outgoing_.clear();
    ws_->binary(outgoing_.front().second);
    // The write refers to these bytes without copying them, so the frame stays at the front until
    // the handler pops it. Frames added at the back of a deque do not move it.
    const QByteArray& frame = outgoing_.front().first;
    ws_->async_write(asio::buffer(frame.constData(), static_cast<size_t>(frame.size())),
                     [this](beast::error_code, std::size_t) {
                       // A failed write is popped like a finished one, so the queue drains instead
                       // of stalling.
                       outgoing_.pop_front();
                       if (!outgoing_.empty()) write();
                     });
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::unique_ptr<Stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<QByteArray, bool>> outgoing_;
};

RelayStub::RelayStub() : server_(std::make_shared<Server>()) { server_->start(); }
RelayStub::~RelayStub() {
  // An exception leaving a destructor would end the test program, so a failure is logged instead.
  try {
    server_->stop();
  } catch (const std::exception& error) {
    qWarning("The relay stub did not stop cleanly: %s", error.what());
  }
}

quint16 RelayStub::port() const { return server_->port(); }
QString RelayStub::url() const { return QStringLiteral("ws://127.0.0.1:%1/v2/companion/relay").arg(port()); }

void RelayStub::setDevicePublicKey(const QByteArray& publicKey) {
  const mivo_base::MutexLock lock(server_->mutex);
  server_->publicKey = publicKey;
}
void RelayStub::setRefusalStatus(int status) {
  const mivo_base::MutexLock lock(server_->mutex);
  server_->refusal = status;
}
int RelayStub::upgradeCount() const {
  const mivo_base::MutexLock lock(server_->mutex);
  return server_->upgrades;
}
std::map<std::string, std::string> RelayStub::lastHeaders() const {
  const mivo_base::MutexLock lock(server_->mutex);
  return server_->headers;
}
bool RelayStub::lastSignatureValid() const {
  const mivo_base::MutexLock lock(server_->mutex);
  return server_->signatureValid;
}
void RelayStub::sendFrame(const QByteArray& frame, bool binary) { server_->send(frame, binary); }
std::vector<QByteArray> RelayStub::received() const {
  const mivo_base::MutexLock lock(server_->mutex);
  return server_->received;
}
int RelayStub::closeCode() const {
  const mivo_base::MutexLock lock(server_->mutex);
  return server_->closeCode;
}
bool RelayStub::clientConnected() const {
  const mivo_base::MutexLock lock(server_->mutex);
  return server_->connected;
}
void RelayStub::setOnReceived(std::function<void()> callback) {
  const mivo_base::MutexLock lock(server_->mutex);
  server_->onReceived = std::move(callback);
}
void RelayStub::dropClient() { server_->drop(); }

}  // namespace mivo::testing
