/*
 * Admits browser extensions over a loopback web socket and turns their JSON frames into tab state,
 * saves and acks. acceptPending files a new socket as a newcomer; received parses its frames and
 * handle sorts them, and a hello goes to checkHello, which moves the socket from newcomers_ to
 * authorized_. requestCollection works the other way: it parks an AckWaiter in pendingAcks_, sends
 * a request and resumes on the ack, the deadline, a closed connection or an owner's end. Sockets
 * can change while a coroutine waits, so shared state is looked up again afterwards.
 */
#include "Capture/BrowserBridgeServer.hpp"

#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Capture/BrowserBridgeToken.hpp"
#include "Data/AppLog.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"

namespace mivo {

namespace {

// 1 MiB (1,048,576 bytes), set on a socket before its first frame is handled.
constexpr qint64 kMaxFrameBytes = 1 << 20;
// Frames a newcomer may send while its hello is being checked; later ones are dropped.
constexpr qsizetype kMaxHeldFrames = 32;

bool hasWebScheme(const QString& url) {
  return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

// A missing member and one of another type both give none, so callers need a single check.
std::optional<QString> stringMember(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// Messages are built outside the coroutines: GCC 12 destroys braced lists in coroutine frames twice.
QJsonObject savedAnswer(const QJsonValue& id, const QString& url) {
  return {{"type", "saved"}, {"id", id}, {"url", url}};
}

QJsonObject collectionRequest(const QString& id, const std::optional<QString>& platform) {
  QJsonObject request{{"id", id}, {"type", "sync"}};
  if (platform) request.insert(QStringLiteral("provider"), *platform);
  return request;
}

QJsonObject typed(const char* type) { return {{"type", QLatin1String(type)}}; }

}  // namespace

// A connection that has not passed its hello. `checking` turns on when the key is being fetched;
// from then on frames go to `held`, and checkHello replays them in order once the token has proved
// right.
struct BrowserBridgeServer::Newcomer {
  bool checking = false;
  QStringList held;
};

// One request's wait for its ack, in the waiting frame.
class BrowserBridgeServer::AckWaiter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // `ok` is set before the signal because the waiting request can resume inside the emit and
  // destroy this object. Nothing may touch a member after it.
  void answer(bool accepted) {
    ok = accepted;
    Q_EMIT answered();
  }
  bool ok = false;
 Q_SIGNALS:
  void answered();
};

BrowserBridgeServer::Options BrowserBridgeServer::withPortFromEnvironment(Options options) {
  bool ok = false;
  const int port = qEnvironmentVariableIntValue(kPortVariable, &ok);
  // 0 is accepted and lets the system choose a port; "abc" or 65536 leaves the ladder as it was.
  if (ok && port >= 0 && port <= 65535) options.ports = {static_cast<quint16>(port)};
  return options;
}

BrowserBridgeServer::BrowserBridgeServer(SaveLink save, KeySource key, Options options, QObject* parent)
    : QObject(parent), save_(std::move(save)), key_(std::move(key)), options_(std::move(options)) {}

BrowserBridgeServer::~BrowserBridgeServer() {
  // The listener owns the sockets' transports: going first, it would report them closed to us.
  for (QWebSocket* socket : findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly)) {
    // Cut off first, or the closing socket would call socketGone on a server that is being
    // destroyed.
    socket->disconnect(this);
    delete socket;  // NOLINT(cppcoreguidelines-owning-memory): a child, deleted before the listener
  }
  server_.reset();
  // Waiting requests end now, stopped, while this server is whole.
  waits_.end();
}

void BrowserBridgeServer::start() {
  // A failure is final: once the whole ladder was refused, a later call does not try again.
  if (server_ || failed_) return;
  listenAt(0);
}

quint16 BrowserBridgeServer::port() const {
  return server_ && server_->isListening() ? server_->serverPort() : 0;
}

QString BrowserBridgeServer::statusLine() const {
  if (failed_)
    return QStringLiteral("Not running: every port it can use on this computer is taken. Start Mivo with ") +
           QLatin1String(kPortVariable) + QStringLiteral(" set to a free port.");
  if (port() == 0) return QStringLiteral("Not running yet.");
  const QString where = QStringLiteral("Listening on 127.0.0.1:%1").arg(port());
  return isAuthorized() ? where + QStringLiteral(" · an extension is connected.")
                        : where + QStringLiteral(" · no extension connected.");
}

void BrowserBridgeServer::listenAt(std::size_t index) {
  for (; index < options_.ports.size(); ++index) {
    auto server = std::make_unique<QWebSocketServer>(QStringLiteral("Mivo"), QWebSocketServer::NonSecureMode);
    // Connected before listen, so that no upgrade can arrive without its origin being checked.
    connect(server.get(), &QWebSocketServer::originAuthenticationRequired, server.get(),
            [](QWebSocketCorsAuthenticator* request) {
              request->setAllowed(bridgetoken::isAllowedOrigin(request->origin()));
            });
    // A port that cannot be bound discards this server object, and the next port starts with a
    // fresh one.
    if (!server->listen(QHostAddress::LocalHost, options_.ports[index])) continue;
    connect(server.get(), &QWebSocketServer::newConnection, this, &BrowserBridgeServer::acceptPending);
    server_ = std::move(server);
    qCInfo(AppLog::localAI, "Browser bridge listening on 127.0.0.1:%hu", server_->serverPort());
    Q_EMIT stateChanged();
    return;
  }
  qCCritical(AppLog::localAI, "Browser bridge: every candidate port is taken");
  failed_ = true;
  Q_EMIT stateChanged();
}

void BrowserBridgeServer::acceptPending() {
  while (QWebSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    // The authorized connection is not in newcomers_, so it takes none of these places.
    if (std::ssize(newcomers_) >= options_.maxUnauthenticated) {
      // Too many sockets waiting for their hello: this one is refused, the others keep their turn.
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
    newcomers_.emplace(socket, std::make_unique<Newcomer>());
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { received(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { socketGone(socket); });
    // The socket is the timer's context, so the timer goes with it. After a passed hello the
    // socket is no longer in newcomers_ and this does nothing; a newcomer whose key is still being
    // fetched at the deadline is dropped too.
    QTimer::singleShot(options_.helloDeadline, socket, [this, socket] {
      if (newcomers_.contains(socket)) dropNewcomer(socket);
    });
  }
}

void BrowserBridgeServer::received(QWebSocket* socket, const QString& text) {
  const auto newcomer = newcomers_.find(socket);
  if (newcomer != newcomers_.end() && newcomer->second->checking) {
    if (newcomer->second->held.size() < kMaxHeldFrames) newcomer->second->held.push_back(text);
    return;
  }
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  // Text that is not a JSON object with a string "type" is ignored; the connection stays open.
  if (!document.isObject()) return;
  const QJsonObject message = document.object();
  if (!message.value(QLatin1String("type")).isString()) return;
  handle(socket, message);
}

void BrowserBridgeServer::handle(QWebSocket* socket, const QJsonObject& message) {
  const QString type = message.value(QLatin1String("type")).toString();
  if (type == QLatin1String("hello")) {
    // The coroutine carries on by itself after its task is let go. It takes a QPointer, since the
    // socket may be deleted before the key arrives.
    auto check = checkHello(socket, stringMember(message, "token").value_or(QString()));
    Q_UNUSED(check)
    return;
  }
  // Past this point a frame counts only from the authorized socket; a newcomer that has not said
  // hello is ignored without an answer.
  if (socket != authorized_) return;
  if (type == QLatin1String("tab")) {
    const std::optional<QString> url = stringMember(message, "url");
    std::optional<Tab> tab;
    if (url && hasWebScheme(*url)) tab = Tab{*url, stringMember(message, "title")};
    if (tab != currentTab_) {
      currentTab_ = std::move(tab);
      Q_EMIT currentTabChanged();
    }
  } else if (type == QLatin1String("save")) {
    // The id is echoed so that the extension can match the answer to its request; anything but a
    // string goes back as null.
    const QJsonValue id = message.value(QLatin1String("id")).isString() ? message.value(QLatin1String("id"))
                                                                        : QJsonValue(QJsonValue::Null);
    const std::optional<QString> url = stringMember(message, "url");
    if (!url || !hasWebScheme(*url)) {
      send(socket, {{"type", "saved"},
                    {"id", id},
                    {"ok", false},
                    {"error", QStringLiteral("That page has no address Mivo can save.")}});
      return;
    }
    auto task = runSave(id, *url, stringMember(message, "note"));
    Q_UNUSED(task)
  } else if (type == QLatin1String("ping")) {
    send(socket, {{"type", "pong"}});
  } else if (type == QLatin1String("ack")) {
    const std::optional<QString> id = stringMember(message, "id");
    if (!id) return;
    const auto waiting = pendingAcks_.find(*id);
    if (waiting == pendingAcks_.end()) return;
    AckWaiter* const waiter = waiting->second;
    // Taken off the list before the answer, because the request resumes inside it and its waiter,
    // which lives in that frame, is destroyed.
    pendingAcks_.erase(waiting);
    const QJsonValue ok = message.value(QLatin1String("ok"));
    waiter->answer(ok.isBool() && ok.toBool());  // the request resumes here; its waiter is gone after
  }
}

QCoro::Task<void> BrowserBridgeServer::checkHello(QPointer<QWebSocket> socket, QString token) {
  // Kept as a key for the lookups below; it is used after the wait only once `socket` has shown
  // that the object still exists.
  QWebSocket* const raw = socket.data();
  if (const auto newcomer = newcomers_.find(raw); newcomer != newcomers_.end())
    newcomer->second->checking = true;
  std::optional<QString> key;
  try {
    key = co_await whileAlive(this, key_());
  } catch (const ServiceClosed&) {
    co_return;
  } catch (...) {
    // A key that could not be read counts as no key, so the hello is refused.
    key.reset();
  }
  if (!socket) co_return;
  if (!key || !bridgetoken::isValidToken(token, *key)) {
    qCCritical(AppLog::localAI, "Browser bridge: rejected a connection with a bad pairing token");
    // A wrong token also costs the authorized extension its connection when it says hello again.
    if (raw == authorized_)
      closeAuthorized();
    else
      dropNewcomer(raw);
    co_return;
  }
  const auto newcomer = newcomers_.find(raw);
  if (newcomer == newcomers_.end()) {
    send(raw, typed("helloAck"));  // the authorized extension said hello again
    co_return;
  }
  // Moved out first: the erase destroys the Newcomer that holds them.
  const QStringList held = std::move(newcomer->second->held);
  newcomers_.erase(newcomer);
  // The newcomer proved itself: it replaces the connection that was authorized until now.
  if (authorized_) closeAuthorized();
  // Set after closeAuthorized, which clears this pointer. The ack goes out before the held frames
  // are replayed, so it precedes whatever they are answered with.
  authorized_ = raw;
  send(raw, typed("helloAck"));
  qCInfo(AppLog::localAI, "Browser bridge: Chrome extension connected");
  Q_EMIT stateChanged();
  for (const QString& text : held) {
    // Replaying a frame can end this connection or see it replaced; the remaining frames are then
    // dropped.
    if (authorized_ != raw) break;
    received(raw, text);
  }
}

// The answer starts with type, id and url and gains either "ok" true with a bookmarkId or "ok"
// false with an error text. When the server ends during the save, the coroutine returns without
// touching a member.
QCoro::Task<void> BrowserBridgeServer::runSave(QJsonValue id, QString url, std::optional<QString> note) {
  QJsonObject answer = savedAnswer(id, url);
  try {
    const QString bookmarkID = co_await whileAlive(this, save_(url, std::move(note)));
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("bookmarkId"), bookmarkID);
    qCInfo(AppLog::localAI, "Browser bridge: saved a link from the extension");
  } catch (const ServiceClosed&) {
    co_return;
  } catch (...) {
    answer.insert(QStringLiteral("ok"), false);
    answer.insert(QStringLiteral("error"), localizedDescription(std::current_exception()));
  }
  // The answer goes to whichever extension is authorized now; none: the save stays, unanswered.
  if (authorized_) send(authorized_, answer);
}

QCoro::Task<bool> BrowserBridgeServer::requestCollection(std::optional<QString> platform,
                                                         OutsideWaits::Ref callerWaits) {
  if (!authorized_) co_return false;
  // Ids count up from "1" and are not reused while the server lives, so a late ack cannot settle a
  // newer request.
  const QString id = QString::number(++nextRequestID_);
  const QJsonObject request = collectionRequest(id, platform);
  AckWaiter waiter;
  // The list holds a bare pointer into this coroutine's frame, so the entry must be gone before
  // the frame ends. Both the wait and the entry exist before the request is sent, ready for an
  // early answer.
  pendingAcks_.emplace(id, &waiter);
  auto answer =
      signalOrEnd(waiter, &AckWaiter::answered, {std::move(callerWaits), waits_.ref()}, options_.ackDeadline);
  send(authorized_, request);
  const SignalWait wait = co_await std::move(answer);
  // Still listed after a timeout or an owner's end; an ack or a closed connection has already
  // removed it.
  if (const auto still = pendingAcks_.find(id); still != pendingAcks_.end() && still->second == &waiter)
    pendingAcks_.erase(still);
  if (wait == SignalWait::ended) throw ServiceClosed();
  co_return wait == SignalWait::came&& waiter.ok;
}

void BrowserBridgeServer::socketGone(QWebSocket* socket) {
  if (socket == authorized_)
    closeAuthorized();
  else if (newcomers_.contains(socket))
    dropNewcomer(socket);
}

void BrowserBridgeServer::closeAuthorized() {
  QWebSocket* const socket = authorized_.data();
  // Cleared before the abort, and the socket disconnected from this server, so that closing it
  // does not lead back here through socketGone.
  authorized_.clear();
  if (socket) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  const bool hadTab = currentTab_.has_value();
  currentTab_.reset();
  // Every waiting request is answered false, at once: each resumes inside its answer, looks for
  // its waiter in a list that no longer holds it and lets it go.
  std::map<QString, AckWaiter*> unanswered;
  // Swapped into a local map because the resumed requests search pendingAcks_, and a caller may
  // start a new one, while this loop runs.
  unanswered.swap(pendingAcks_);
  for (const auto& [id, waiter] : unanswered) waiter->answer(false);
  // Signals come last, when connection, tab and waiting requests are all cleared, so listeners
  // read the final state.
  if (hadTab) Q_EMIT currentTabChanged();
  Q_EMIT stateChanged();
}

// Emits nothing, since newcomers do not show in the status line. The erase also discards any
// frames held for the socket.
void BrowserBridgeServer::dropNewcomer(QWebSocket* socket) {
  newcomers_.erase(socket);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void BrowserBridgeServer::send(QWebSocket* socket, const QJsonObject& message) {
  if (!socket) return;
  socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

}  // namespace mivo

#include "BrowserBridgeServer.moc"
