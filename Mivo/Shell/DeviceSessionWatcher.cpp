/*
 * Runs a loop around one timer: start() arms it, its timeout calls openSocket(), and a closed
 * socket goes through handleSocketClosed() and backOff(), which arm it again. openSocket() waits
 * for a token, so whatever it read earlier may be out of date when it resumes; generation_ and
 * watchedUID_ tell it whether its watch still stands. socket_ holds the one current socket, and
 * signals of any other are ignored.
 */
#include "Shell/DeviceSessionWatcher.hpp"

#include <QNetworkRequest>
#include <QPointer>
#include <QWebSocket>

#include "mivo_base/answer_budget.hpp"

namespace mivo {

namespace {

constexpr quint16 kRevoked = 4001;
constexpr quint16 kStopWatching = 4002;

// QWebSocket takes ws and wss, so https becomes wss and http becomes ws; any other scheme passes
// unchanged.
QUrl socketURL(QUrl url) {
  if (url.scheme() == QStringLiteral("https")) url.setScheme(QStringLiteral("wss"));
  if (url.scheme() == QStringLiteral("http")) url.setScheme(QStringLiteral("ws"));
  return url;
}

}  // namespace

DeviceSessionWatcher::DeviceSessionWatcher(IdentityService& identity, Options options, QObject* parent)
    : QObject(parent),
      identity_(identity),
      options_(std::move(options)),
      retryDelayMs_(options_.initialRetryMs) {
  connectTimer_.setSingleShot(true);
  connect(&connectTimer_, &QTimer::timeout, this, [this] {
    // Dropping the task does not end the run: the coroutine goes on by itself and checks its
    // generation after the wait.
    auto task = openSocket(generation_);
    Q_UNUSED(task)
  });
  connect(&keepAlive_, &QTimer::timeout, this, [this] {
    QWebSocket* socket = socket_.get();
    // A ping of which no byte could be sent counts as a closed socket and leads to a reconnect.
    if (socket && socket->sendTextMessage(QStringLiteral("ping")) <= 0) handleSocketClosed(socket);
  });
}

DeviceSessionWatcher::~DeviceSessionWatcher() { releaseSocket(false); }

void DeviceSessionWatcher::start(const QString& uid) {
  // Without a socket, as during a back-off, the same uid starts afresh: the pending retry is
  // replaced by an immediate one with the first delay.
  if (watchedUID_ == uid && socket_) return;
  stop();
  watchedUID_ = uid;
  retryDelayMs_ = options_.initialRetryMs;
  scheduleConnect(0);
}

void DeviceSessionWatcher::stop() {
  ++generation_;
  connectTimer_.stop();
  keepAlive_.stop();
  releaseSocket(true);
  watchedUID_.reset();
}

// Even a delay of 0 opens the socket from the event loop, not inside the caller; a new call
// replaces a pending one.
void DeviceSessionWatcher::scheduleConnect(int delayMs) { connectTimer_.start(std::max(0, delayMs)); }

void DeviceSessionWatcher::backOff() {
  if (!watchedUID_) return;
  // Uses the current delay, then doubles it for the next failure: 2000, 4000, 8000, 16000, 32000,
  // then 60000 because 64000 exceeds the maximum.
  scheduleConnect(retryDelayMs_);
  retryDelayMs_ = std::min(retryDelayMs_ * 2, options_.maxRetryMs);
}

QCoro::Task<void> DeviceSessionWatcher::openSocket(int generation) {
  if (!watchedUID_) co_return;
  const QString uid = *watchedUID_;
  if (!identity_.isConfigured()) co_return;
  const auto user = identity_.currentUser();
  if (!user || user->uid != uid) co_return;
  QPointer<DeviceSessionWatcher> self(this);
  QString token;
  bool tokenFailed = false;
  try {
    token = co_await identity_.idToken(false);
  } catch (const Cancelled&) {
    co_return;  // the identity service stopped (the quit): no retry
  } catch (const std::exception&) {
    tokenFailed = true;
  }
  // self comes first, since generation_ may not be read once the watcher is gone.
  if (!self || generation != generation_) co_return;
  if (tokenFailed) {
    backOff();
    co_return;
  }
  if (watchedUID_ != uid) co_return;

  QNetworkRequest request(socketURL(options_.watchURL));
  request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  request.setRawHeader("x-mivo-app-version", options_.appVersion.toUtf8());
  request.setRawHeader("x-mivo-client-platform", "macos");
  request.setTransferTimeout(options_.requestTimeoutMs);
  releaseSocket(false);
  socket_ = std::make_unique<QWebSocket>();
  QWebSocket* socket = socket_.get();
  // The socket only tells of the session's end: a larger message closes it.
  socket->setMaxAllowedIncomingMessageSize(mivo_base::answer_budget::kWatchMessage);
  socket->setMaxAllowedIncomingFrameSize(mivo_base::answer_budget::kWatchMessage);
  connect(socket, &QWebSocket::connected, this, [this] { retryDelayMs_ = options_.initialRetryMs; });
  connect(socket, &QWebSocket::textMessageReceived, this,
          [this] { retryDelayMs_ = options_.initialRetryMs; });
  connect(socket, &QWebSocket::binaryMessageReceived, this,
          [this] { retryDelayMs_ = options_.initialRetryMs; });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleSocketClosed(socket); });
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [this, socket] { handleSocketClosed(socket); });
  socket->open(request);
  keepAlive_.start(options_.keepAliveMs);
}

void DeviceSessionWatcher::handleSocketClosed(QWebSocket* socket) {
  if (!socket || socket != socket_.get()) return;  // acts once per socket
  const quint16 code = socket->closeCode();
  keepAlive_.stop();
  releaseSocket(false);
  if (code == kStopWatching) return;
  if (code == kRevoked) {
    // The uid is copied and the watch cleared before the signal, so a slot that calls start()
    // keeps its new watch.
    const auto uid = watchedUID_;
    watchedUID_.reset();
    if (uid) Q_EMIT accessRevoked(*uid);
    return;
  }
  backOff();
}

void DeviceSessionWatcher::releaseSocket(bool sendGoingAway) {
  if (!socket_) return;
  QWebSocket* socket = socket_.release();
  // Disconnecting first keeps close() from coming back into handleSocketClosed(). Deletion is
  // deferred because the call may come from one of this socket's own signals.
  socket->disconnect(this);
  if (sendGoingAway) socket->close(QWebSocketProtocol::CloseCodeGoingAway);
  socket->deleteLater();
}

}  // namespace mivo
