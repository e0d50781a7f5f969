// The loopback AI bridge: an HTTP/1.1 listener on 127.0.0.1 only through which the self-host
// server reaches the computer's local AI (model list, chat completions, external lookups). Every
// request must carry the per-launch secret as its bearer; a connection serves one request, is
// closed when idle too long, and only a bounded number are open at once. Chat completions are
// generated one at a time in arrival order. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <memory>
#include <optional>
#include <vector>

#include "LocalAI/BridgeGate.hpp"
#include "LocalAI/BridgeProtocol.hpp"

class QTcpSocket;

namespace mivo {

// What the bridge's routes ask of the local AI. `generate` and `lookupExternal` throw a
// std::exception whose what() is the user-facing description of the failure.
class BridgeCompanion {
 public:
  virtual ~BridgeCompanion() = default;
  virtual QString modelLabel() const = 0;
  virtual QCoro::Task<QString> generate(QString system, QString prompt, double temperature) = 0;
  virtual QCoro::Task<QJsonValue> lookupExternal(QString subPath, QMap<QString, QString> query,
                                                 std::optional<QJsonObject> body) = 0;
};

class LocalAIBridgeServer : public QObject {
  Q_OBJECT
 public:
  struct Limits {
    std::vector<quint16> ports{18321, 28321};  // tried in order
    int maxConnections = 16;                   // more are closed at once
    int idleTimeoutMs = 30000;                 // until a whole request has arrived
  };

  // `secret` is the bearer every request must carry (hex text, never empty).
  LocalAIBridgeServer(BridgeCompanion& companion, QByteArray secret, Limits limits,
                      QObject* parent = nullptr);
  ~LocalAIBridgeServer() override;

  // Listens on the port it last listened on, else the first free candidate, else (every
  // candidate taken) on a free port the system picks. Nothing listens only when no port at all
  // can be bound.
  void start();
  void stop();
  bool isListening() const { return server_ != nullptr; }
  std::optional<quint16> boundPort() const { return boundPort_; }
  const QByteArray& secret() const { return secret_; }
  int openConnections() const { return open_; }

 Q_SIGNALS:
  void listeningChanged();

 private:
  bool listenOn(quint16 port);
  void accept();
  void readFrom(QTcpSocket* socket);
  static QCoro::Task<void> serve(QPointer<LocalAIBridgeServer> self, QPointer<QTcpSocket> socket,
                                 bridge::Request request);
  static QCoro::Task<void> complete(QPointer<LocalAIBridgeServer> self, QPointer<QTcpSocket> socket,
                                    bridge::ChatPrompt prompt);
  static QCoro::Task<void> lookup(QPointer<LocalAIBridgeServer> self, QPointer<QTcpSocket> socket,
                                  bridge::Request request);
  static void respond(QTcpSocket* socket, int status, const QJsonObject& body);

  BridgeCompanion& companion_;
  QByteArray secret_;
  Limits limits_;
  std::unique_ptr<QTcpServer> server_;
  std::optional<quint16> boundPort_;
  std::optional<quint16> lastPort_;
  BridgeGate gate_;
  int open_ = 0;
};

}  // namespace mivo
