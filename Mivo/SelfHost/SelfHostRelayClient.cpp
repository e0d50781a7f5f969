/*
 * Keeps one outgoing WebSocket to the relay as a control channel and, for "open" messages arriving
 * on it, starts streams that are given the local daemon's port. start() reads the identity on a
 * worker thread and then opens the socket; a drop tears everything down and schedules a retry with
 * growing delays. generation_ ties this together: stop() and each handled failure raise it, and
 * callbacks that carry an older number do nothing. Apart from the identity read, the work stays on
 * the client's own thread.
 */
#include "SelfHost/SelfHostRelayClient.hpp"
#include "Data/AppLog.hpp"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <cmath>

#include "Data/ThreadCryptoState.hpp"
#include "SelfHost/SelfHostPairing.hpp"

namespace mivo {
namespace {

QNetworkRequest relayRequest(const QUrl& url, const QString& macToken) {
  QNetworkRequest request(url);
  request.setTransferTimeout(60000);
  // The token travels in a header and not in the address, which openControlWith() writes to the
  // log.
  request.setRawHeader("Authorization", "Bearer " + macToken.toUtf8());
  return request;
}

}  // namespace

SelfHostRelayClient::SelfHostRelayClient(UserDefaults& defaults, SelfHostSecretStore& secrets,
                                         SelfHostSecretStore::RandomSource random, Limits limits,
                                         QObject* parent)
    : QObject(parent), defaults_(defaults), secrets_(secrets), random_(std::move(random)), limits_(limits) {
  reconnectTimer_.setSingleShot(true);
  // One thread means two identity reads of this client never overlap.
  identityReads_.setMaxThreadCount(1);
  keepaliveTimer_.setInterval(limits_.keepaliveMs);
  connect(&keepaliveTimer_, &QTimer::timeout, this, [this] {
    // The timer starts before the handshake is done, so a ping must wait for controlOpen_.
    if (control_ && controlOpen_) control_->ping();
  });
}

SelfHostRelayClient::~SelfHostRelayClient() {
  ++generation_;
  dropControl();
  for (auto& [id, stream] : streams_) {
    if (stream) stream->disconnect(this);
  }
}

void SelfHostRelayClient::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

// Keeps host and port of the accepted address but replaces its path and drops query and fragment.
// "http" and "ws" become "ws", any other scheme "wss".
std::optional<QUrl> SelfHostRelayClient::relayWebSocketURL(const QString& path) const {
  std::optional<QUrl> accepted = relaysettings::acceptedRelayURL(defaults_);
  if (!accepted) return std::nullopt;
  QUrl url = *accepted;
  const QString scheme = url.scheme().toLower();
  const bool plain = scheme == QLatin1String("http") || scheme == QLatin1String("ws");
  url.setScheme(plain ? QStringLiteral("ws") : QStringLiteral("wss"));
  url.setPath(path);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

void SelfHostRelayClient::start(int port) {
  if (!relaysettings::isEnabled(defaults_)) {
    stop();
    return;
  }
  // A repeated call with the same port leaves an existing socket alone, even one still connecting.
  // During a retry wait control_ is null, so the call reconnects at once with the delay back at 1
  // second.
  if (daemonPort_ == port && control_) {
    qCDebug(AppLog::selfHost, "relay already connected on port %d", port);
    return;
  }
  stop();
  daemonPort_ = port;
  backoff_ = 1;
  setState({State::Kind::connecting, 0, {}});
  openRelayControlChannel();
}

void SelfHostRelayClient::stop() {
  // Raised first, so that identity reads still under way and callbacks of the old socket are stale
  // before anything is torn down.
  ++generation_;
  reconnectTimer_.stop();
  reconnectTimer_.disconnect(this);
  dropControl();
  closeAllStreams();
  announced_.clear();
  daemonPort_.reset();
  setState({State::Kind::off, 0, {}});
}

// Clears control_ and cuts the signals before close(), since a "disconnected" signal from it would
// otherwise count as a failure and start a retry. deleteLater() is needed because this can run
// inside a signal of that same socket.
void SelfHostRelayClient::dropControl() {
  keepaliveTimer_.stop();
  pendingControl_.clear();
  controlOpen_ = false;
  if (!control_) return;
  QWebSocket* control = control_;
  control_ = nullptr;
  control->disconnect(this);
  control->close(QWebSocketProtocol::CloseCodeGoingAway);
  control->deleteLater();
}

void SelfHostRelayClient::closeAllStreams() {
  // Empties the member first: a stream's close callback looks itself up in streams_ and must not
  // erase from the map this loop walks.
  auto streams = std::exchange(streams_, {});
  for (auto& [id, stream] : streams) {
    if (!stream) continue;
    stream->close();
    stream->deleteLater();
  }
}

// Runs mintRelayIdentity() on the worker thread and posts the result to the application object,
// which outlives this client. Whether the client still exists and is in the same generation is
// checked only there, on the main thread; otherwise `then` is dropped without a call. The secret
// store is captured by reference and must outlive the read.
void SelfHostRelayClient::withIdentity(std::function<void(const SelfHostRelayIdentityResult&)> then) {
  const QPointer<SelfHostRelayClient> self(this);
  const quint64 generation = generation_;
  identityReads_.start([self, generation, &secrets = secrets_, random = random_, then = std::move(then)] {
    releaseCryptoStateWhenThreadEnds();
    SelfHostRelayIdentityResult minted = mintRelayIdentity(secrets, random);
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              [self, generation, minted = std::move(minted), then] {
                                if (self && self->generation_ == generation) then(minted);
                              });
  });
}

void SelfHostRelayClient::openRelayControlChannel() {
  withIdentity([this](const SelfHostRelayIdentityResult& minted) {
    if (!minted.identity) {
      qCCritical(AppLog::selfHost, "relay not connecting: %s", qUtf8Printable(minted.failure));
      // This failure schedules no retry; the client stays in this state until start() or stop() is
      // called.
      setState({State::Kind::failed, 0, minted.failure});
      return;
    }
    openControlWith(*minted.identity);
  });
}

void SelfHostRelayClient::openControlWith(const SelfHostRelayIdentity& identity) {
  const auto url = relayWebSocketURL(QStringLiteral("/v1/mac/") + identity.relayID);
  if (!url) {
    const QString message = QStringLiteral("The relay address is not a usable URL.");
    qCCritical(AppLog::selfHost, "relay not connecting: %s", qUtf8Printable(message));
    setState({State::Kind::failed, 0, message});
    return;
  }
  qCInfo(AppLog::selfHost, "relay control socket opening: %s", qUtf8Printable(url->toString()));
  auto* control = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);  // owned here
  control->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
  control_ = control;
  const quint64 generation = generation_;
  connect(control, &QWebSocket::connected, this, [this, generation] {
    if (generation != generation_) return;
    controlOpen_ = true;
    backoff_ = 1;  // the socket proved itself: the next drop waits 1 s again
    // Sends what piled up during the handshake in its original order. controlOpen_ is already
    // true, so sendControl() does not queue these messages again.
    for (const QByteArray& message : std::exchange(pendingControl_, {})) sendControl(message);
  });
  connect(control, &QWebSocket::textMessageReceived, this, [this, generation](const QString& text) {
    if (generation == generation_) handleRelayControlMessage(text);
  });
  connect(control, &QWebSocket::disconnected, this,
          [this, generation, control] { handleRelayControlFailure(generation, control->errorString()); });
  connect(control, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [this, generation, control] { handleRelayControlFailure(generation, control->errorString()); });
  control->open(relayRequest(*url, identity.macToken));
  // The socket is not open yet, so this is queued first and goes out ahead of any "allow" message.
  sendControl(R"({"t":"hello","v":1})");
  keepaliveTimer_.start();
  setState({State::Kind::connected, 0, {}});
  if (allowListSource_) {
    QCoro::connect(allowListSource_(), this, [this, generation](const QStringList& hashes) {
      // The list may arrive after this socket was dropped; the next socket asks for its own.
      if (generation == generation_ && control_) announce(hashes);
    });
  }
}

void SelfHostRelayClient::sendControl(const QByteArray& message) {
  if (!control_) return;
  if (!controlOpen_) {
    pendingControl_.append(message);
    return;
  }
  // sendTextMessage() returns the bytes sent, so the comparison is with the UTF-8 size and not the
  // character count.
  if (control_->sendTextMessage(QString::fromUtf8(message)) < message.size()) {
    qCWarning(AppLog::selfHost, "relay control send failed: %s", qUtf8Printable(control_->errorString()));
  }
}

void SelfHostRelayClient::handleRelayControlMessage(const QString& text) {
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  // Anything that is not a JSON object with a known string "t" is ignored, and the socket stays
  // open.
  if (!document.isObject()) return;
  const QJsonObject message = document.object();
  const QJsonValue type = message.value(QLatin1String("t"));
  if (!type.isString()) return;
  if (type.toString() == QLatin1String("open")) {
    const QJsonValue stream = message.value(QLatin1String("stream"));
    if (stream.isString() && !stream.toString().isEmpty()) openRelayStream(stream.toString());
  } else if (type.toString() == QLatin1String("ping")) {
    sendControl(R"({"t":"pong"})");
  }
}

void SelfHostRelayClient::handleRelayControlFailure(quint64 generation, const QString& description) {
  if (generation != generation_) return;
  // One failure per socket: later notices of this socket belong to an old generation.
  ++generation_;
  dropControl();
  closeAllStreams();
  // A new socket starts with no announced hashes, so the whole allow list is sent again.
  announced_.clear();
  if (relaysettings::isEnabled(defaults_) && daemonPort_) {
    qCWarning(AppLog::selfHost, "relay control socket dropped: %s", qUtf8Printable(description));
    // The state shows the delay used now, while the doubled value is for the next drop. Failures
    // in a row wait 1, 2, 4, 8 seconds and so on up to maxBackoffSeconds; only a completed
    // connection or a new start() goes back to 1.
    const double delay = backoff_;
    setState({State::Kind::reconnecting, delay, {}});
    backoff_ = std::min(backoff_ * 2, limits_.maxBackoffSeconds);
    const quint64 current = generation_;
    // Each drop connects a new handler; without this the older ones would pile up on the timer.
    reconnectTimer_.disconnect(this);
    connect(&reconnectTimer_, &QTimer::timeout, this, [this, current] {
      // The relay may have been switched off in the settings during the wait.
      if (current != generation_ || !relaysettings::isEnabled(defaults_) || !daemonPort_) return;
      openRelayControlChannel();
    });
    reconnectTimer_.start(static_cast<int>(delay * 1000));
  } else {
    setState({State::Kind::off, 0, {}});
  }
}

// Sends each hash once per connection. A hash counts as announced even while its message is only
// queued, which holds because the queue and announced_ are cleared together on a drop. Without a
// socket nothing is recorded.
void SelfHostRelayClient::announce(const QStringList& hashes) {
  if (!control_) return;
  for (const QString& hash : hashes) {
    if (hash.isEmpty() || announced_.contains(hash)) continue;
    announced_.insert(hash);
    sendControl(R"({"t":"allow","hash":)" + jsonStringLiteral(hash).toUtf8() + "}");
  }
}

void SelfHostRelayClient::revoke(const QString& hash) {
  if (hash.isEmpty()) return;
  // Forgotten even without a connection, so that a later announce() of the same hash sends it
  // again.
  announced_.remove(hash);
  if (control_) sendControl(R"({"t":"revoke","hash":)" + jsonStringLiteral(hash).toUtf8() + "}");
}

// Limits both the streams open at once and the opens in a sliding minute. With a limit of 3 and
// opens at 0, 10 and 20 seconds, a try at 30 is refused and one at 60 passes, as the first has
// dropped out. Refused tries are not recorded, and stop() does not clear the record, so
// reconnecting does not reset the limit.
bool SelfHostRelayClient::admitStream() {
  if (static_cast<int>(streams_.size()) >= limits_.maxStreams) return false;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  while (!recentOpens_.empty() && recentOpens_.front().msecsTo(now) >= 60000) recentOpens_.pop_front();
  if (static_cast<int>(recentOpens_.size()) >= limits_.streamOpensPerMinute) return false;
  recentOpens_.push_back(now);
  return true;
}

void SelfHostRelayClient::openRelayStream(const QString& streamID) {
  if (!daemonPort_) return;
  withIdentity([this, streamID](const SelfHostRelayIdentityResult& minted) {
    if (minted.identity && daemonPort_) openStreamWith(streamID, *minted.identity);
  });
}

void SelfHostRelayClient::openStreamWith(const QString& streamID, const SelfHostRelayIdentity& identity) {
  const auto url = relayWebSocketURL(QStringLiteral("/v1/mac/") + identity.relayID +
                                     QStringLiteral("/stream/") + streamID);
  if (!url || !daemonPort_) return;
  // Comes before admitStream(), which records an open: a repeated id must not use up the
  // allowance.
  if (streams_.count(streamID)) return;
  if (!admitStream()) {
    qCWarning(AppLog::selfHost, "relay stream refused: too many streams");
    return;
  }
  const quint64 generation = generation_;
  SelfHostRelayStream::Options options{streamID, relayRequest(*url, identity.macToken),
                                       static_cast<quint16>(std::clamp(*daemonPort_, 0, 65535)),
                                       kMaxMessageBytes, limits_.maxBufferedBytes};
  auto* stream = new SelfHostRelayStream(  // owned by this client until it closes
      std::move(options),
      [self = QPointer<SelfHostRelayClient>(this), generation](const QString& id) {
        // After a drop closeAllStreams() has already dealt with the stream, so an old generation
        // has nothing to remove here.
        if (!self || self->generation_ != generation) return;
        const auto found = self->streams_.find(id);
        if (found == self->streams_.end()) return;
        if (found->second) found->second->deleteLater();
        self->streams_.erase(found);
      },
      this);
  // Entered before start(), so that a stream that closes straight away finds its entry and is
  // removed.
  streams_[streamID] = stream;
  stream->start();
}

QString SelfHostRelayClient::statusText() const {
  switch (state_.kind) {
    case State::Kind::reconnecting:
      // The delay chosen at the drop; it is not counted down while waiting.
      return QStringLiteral("Reconnecting in ") + QString::number(std::llround(state_.seconds)) +
             QStringLiteral("s…");
    case State::Kind::failed:
      return state_.message;
    case State::Kind::off:
      return relaysettings::isEnabled(defaults_)
                 ? QStringLiteral("Waiting for the local server to start.")
                 : QStringLiteral("Off — a paired iPhone reaches this computer on your Wi-Fi only.");
    case State::Kind::connecting:
      return QStringLiteral("Connecting to the relay…");
    case State::Kind::connected:
      break;
  }
  return QStringLiteral("Connected to relay — a paired iPhone can reach this computer from anywhere.");
}

}  // namespace mivo
