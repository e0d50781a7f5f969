/*
 * Turns the bytes of a loopback socket into one admitted, routed request and one JSON answer.
 * Sockets are wired up in accept, gathered in readFrom until a request parses, then handed to
 * serve, which checks the secret before it looks at the route. Chat prompts wait in the gate for
 * complete, while external lookups are awaited directly. Per-connection progress lives in
 * properties of the socket and so ends with it. The coroutines are static and hold QPointers,
 * since the server or the socket may be destroyed while the companion works.
 */
#include "LocalAI/LocalAIBridgeServer.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include "Data/AppLog.hpp"
#include "Data/FailureSentence.hpp"

namespace mivo {
namespace {

constexpr const char* kBufferProperty = "mivo.bridge.buffer";
// Set once the connection's single request is taken or refused for its size; later input is then
// ignored and the idle timer no longer aborts the socket.
constexpr const char* kDispatchedProperty = "mivo.bridge.dispatched";
// Serves as both the socket's read buffer and the size of one read, so the gathered bytes pass
// kMaxBufferedBytes by at most 65536 before readFrom notices.
constexpr qint64 kReceiveBytes = 65536;

QString errorText(const std::exception& error) { return failureSentence(error); }

}  // namespace

LocalAIBridgeServer::LocalAIBridgeServer(BridgeCompanion& companion, QByteArray secret, Limits limits,
                                         QObject* parent)
    : QObject(parent), companion_(companion), secret_(std::move(secret)), limits_(std::move(limits)) {}

LocalAIBridgeServer::~LocalAIBridgeServer() { stop(); }

void LocalAIBridgeServer::start() {
  if (server_) return;
  std::vector<quint16> order;
  // With the default ports and 28321 bound last time, the order is 28321, 18321; the check in the
  // loop keeps the remembered port from being tried twice.
  if (lastPort_) order.push_back(*lastPort_);
  for (quint16 port : limits_.ports)
    if (!lastPort_ || port != *lastPort_) order.push_back(port);
  // When every candidate is taken, a port of the system's choosing: the server must be pointed
  // only at a port this application holds, never at one another process answers on.
  for (const quint16 port : order) {
    if (listenOn(port)) return;
  }
  qCCritical(AppLog::localAI, "Local AI bridge: every candidate port is taken");
  if (!listenOn(0)) qCCritical(AppLog::localAI, "Local AI bridge: no port could be bound");
}

bool LocalAIBridgeServer::listenOn(quint16 port) {
  auto server = std::make_unique<QTcpServer>();
  if (!server->listen(QHostAddress(QHostAddress::LocalHost), port)) {
    qCWarning(AppLog::localAI, "Local AI bridge failed on %hu: %s", port,
              qUtf8Printable(server->errorString()));
    return false;
  }
  connect(server.get(), &QTcpServer::newConnection, this, &LocalAIBridgeServer::accept);
  // Stored only after listen succeeded, so a non-null server_ means a bound port and a failed
  // attempt leaves the state untouched.
  server_ = std::move(server);
  // Read back from the socket because the argument may be 0. The number is also kept in lastPort_,
  // which stop leaves alone, so even a system-chosen port is tried first on the next start.
  boundPort_ = server_->serverPort();
  lastPort_ = boundPort_;
  qCInfo(AppLog::localAI, "Local AI bridge listening on 127.0.0.1:%hu", *boundPort_);
  Q_EMIT listeningChanged();
  return true;
}

void LocalAIBridgeServer::stop() {
  if (!server_) return;
  // Only the listener ends here. Connections already accepted belong to this object and may still
  // receive their answers.
  server_->close();
  server_.reset();
  boundPort_.reset();
  Q_EMIT listeningChanged();
}

void LocalAIBridgeServer::accept() {
  if (!server_) return;
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    // A pending socket is a child of the QTcpServer and would be deleted with it in stop.
    socket->setParent(this);
    if (open_ >= limits_.maxConnections) {
      qCWarning(AppLog::localAI, "Local AI bridge: connection refused, %d already open", open_);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++open_;
    // Connected only for counted sockets: one refused above never raised open_, so it must not
    // lower it. A slot is freed when the socket is destroyed, not when it disconnects.
    connect(socket, &QObject::destroyed, this, [this] { --open_; });
    socket->setReadBufferSize(kReceiveBytes);
    auto* idle = new QTimer(socket);  // owned by the socket
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] {
      if (!socket->property(kDispatchedProperty).toBool()) socket->abort();
    });
    // Started once and not restarted by incoming data, so it bounds the whole arrival: a peer
    // sending one byte a second is still cut off after 30 seconds by default.
    idle->start(limits_.idleTimeoutMs);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError error) {
      // A peer that finished sending is read to its end before the socket goes.
      if (error != QAbstractSocket::RemoteHostClosedError) socket->abort();
    });
    // Bytes that came before readyRead was connected raise no new signal by themselves, so they
    // are read now.
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void LocalAIBridgeServer::readFrom(QTcpSocket* socket) {
  if (socket->property(kDispatchedProperty).toBool()) return;
  QByteArray buffer = socket->property(kBufferProperty).toByteArray();
  socket->setProperty(kBufferProperty, QVariant());  // the only copy, so appending does not copy it
  while (socket->bytesAvailable() > 0) {
    buffer += socket->read(kReceiveBytes);
    if (auto request = bridge::parseRequest(buffer)) {
      // Must precede serve, which runs at once up to its first suspension. The coroutine goes on
      // after the task handle is dropped at the return.
      socket->setProperty(kDispatchedProperty, true);
      auto running = serve(this, socket, std::move(*request));
      return;
    }
    // Reached only when the bytes so far form no request, so one completed by the latest read is
    // served before its size is considered here.
    if (buffer.size() > bridge::kMaxBufferedBytes) {
      socket->setProperty(kDispatchedProperty, true);
      respond(socket, 413, bridge::errorBody(QStringLiteral("request too large")));
      return;
    }
  }
  socket->setProperty(kBufferProperty, buffer);
}

void LocalAIBridgeServer::respond(QTcpSocket* socket, int status, const QJsonObject& body) {
  // A null pointer or a peer that has left is normal after a long generation; the answer is
  // dropped.
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
  socket->write(bridge::response(status, body));
  socket->disconnectFromHost();  // after the answer has been written
}

QCoro::Task<void> LocalAIBridgeServer::serve(QPointer<LocalAIBridgeServer> self, QPointer<QTcpSocket> socket,
                                             bridge::Request request) {
  // No suspension comes before this point, nor before the routes below use self, so the pointer
  // from readFrom still holds.
  switch (bridge::admit(request, self->secret_)) {
    case bridge::Admission::forbidden:
      respond(socket, 403,
              bridge::errorBody(QStringLiteral("forbidden"), QStringLiteral("invalid_request_error")));
      co_return;
    case bridge::Admission::unauthorized:
      respond(socket, 401,
              bridge::errorBody(QStringLiteral("unauthorized"), QStringLiteral("invalid_request_error")));
      co_return;
    case bridge::Admission::admitted:
      break;
  }
  switch (bridge::route(request)) {
    case bridge::Route::models: {
      const QJsonObject model{{QStringLiteral("id"), self->companion_.modelLabel()},
                              {QStringLiteral("object"), QStringLiteral("model")},
                              {QStringLiteral("owned_by"), QStringLiteral("local")}};
      respond(
          socket, 200,
          {{QStringLiteral("object"), QStringLiteral("list")}, {QStringLiteral("data"), QJsonArray{model}}});
      co_return;
    }
    case bridge::Route::chatCompletions: {
      auto prompt = bridge::chatPrompt(request.body);
      if (!prompt) {
        respond(
            socket, 400,
            bridge::errorBody(QStringLiteral("messages required"), QStringLiteral("invalid_request_error")));
        co_return;
      }
      // The body was checked before queueing, so a bad one gets its 400 without waiting its turn.
      // This coroutine ends here; complete answers later and takes its arguments by value, so it
      // does not depend on the lambda staying alive.
      self->gate_.enqueue(
          [self, socket, prompt = std::move(*prompt)]() { return complete(self, socket, prompt); });
      co_return;
    }
    case bridge::Route::external: {
      QCoro::Task<void> looking = lookup(self, socket, std::move(request));
      co_await std::move(looking);
      co_return;
    }
    case bridge::Route::notFound:
      respond(socket, 404,
              bridge::errorBody(QStringLiteral("not found"), QStringLiteral("invalid_request_error")));
      co_return;
  }
}

QCoro::Task<void> LocalAIBridgeServer::complete(QPointer<LocalAIBridgeServer> self,
                                                QPointer<QTcpSocket> socket, bridge::ChatPrompt prompt) {
  // The server may have gone while the prompt waited in the gate.
  if (!self) co_return;
  QString text;
  try {
    QCoro::Task<QString> generation =
        self->companion_.generate(prompt.system, prompt.prompt, prompt.temperature);
    // Nothing after this await touches self, which may be null by then; the answer needs only the
    // text, the prompt and the socket.
    text = co_await std::move(generation);
  } catch (const std::exception& error) {
    respond(socket, 502, bridge::errorBody(errorText(error), QStringLiteral("server_error")));
    co_return;
  }
  // Twelve characters of the UUID include its first hyphen, giving for example
  // chatcmpl-1A2B3C4D-5E6.
  const QString id =
      QStringLiteral("chatcmpl-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(12);
  const QJsonObject choice{
      {QStringLiteral("index"), 0},
      {QStringLiteral("message"),
       QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text}}},
      {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
  // The model is the one named in the prompt, not the companion's label, and the token counts are
  // fixed zeros rather than measurements.
  respond(socket, 200,
          {{QStringLiteral("id"), id},
           {QStringLiteral("object"), QStringLiteral("chat.completion")},
           {QStringLiteral("created"), QDateTime::currentSecsSinceEpoch()},
           {QStringLiteral("model"), prompt.model},
           {QStringLiteral("choices"), QJsonArray{choice}},
           {QStringLiteral("usage"), QJsonObject{{QStringLiteral("prompt_tokens"), 0},
                                                 {QStringLiteral("completion_tokens"), 0},
                                                 {QStringLiteral("total_tokens"), 0}}}});
}

QCoro::Task<void> LocalAIBridgeServer::lookup(QPointer<LocalAIBridgeServer> self, QPointer<QTcpSocket> socket,
                                              bridge::Request request) {
  const auto target = bridge::externalLookup(request.target);
  if (!target) {
    respond(socket, 400,
            bridge::errorBody(QStringLiteral("bad path"), QStringLiteral("invalid_request_error")));
    co_return;
  }
  std::optional<QJsonObject> body;
  if (request.method == QLatin1String("POST")) {
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    // A POST body that is not a JSON object, such as an array or broken text, is passed on as no
    // body rather than refused.
    if (document.isObject()) body = document.object();
  }
  try {
    QCoro::Task<QJsonValue> found = self->companion_.lookupExternal(target->subPath, target->query, body);
    const QJsonValue value = co_await std::move(found);
    respond(socket, 200, {{QStringLiteral("data"), value}});
  } catch (const std::exception& error) {
    // Failures of the call and of the await both end here, so the peer gets a 502 with the reason
    // instead of a silent connection.
    respond(socket, 502, bridge::errorBody(errorText(error), QStringLiteral("provider_error")));
  }
}

}  // namespace mivo
