// BrowserBridgeServer: the loopback web socket the browser extension talks to. It listens on
// 127.0.0.1 at the first free port of the ladder (8674, 18674, 28674), refuses upgrades from web
// pages (only the extension schemes or no origin), and admits a connection once its "hello"
// carries the token derived from the user's browser key. The authorized connection stays until a
// newcomer passes hello; at most `maxUnauthenticated` newcomers wait for their hello at once, each
// for at most `helloDeadline`. The authorized extension reports its tab, saves pages (with an
// optional note) through `save`, and answers collection requests. One JSON object per text frame.
// A replaced browser key ends the authorized connection (`disconnectExtension`). A collection
// request under way ends with its caller's owner or with this server, whichever goes first: inside
// that end, with ServiceClosed. The environment variable MIVO_BROWSER_BRIDGE_PORT gives it one port
// of its own instead of the ladder (0: any free one), so that two profiles on one computer each
// have theirs. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Data/OutsideWaits.hpp"

class QWebSocket;
class QWebSocketServer;

namespace mivo {

class BrowserBridgeServer : public QObject {
  Q_OBJECT
 public:
  struct Tab {
    QString url;
    std::optional<QString> title;
    bool operator==(const Tab&) const = default;
  };
  // Saves an address with an optional note; returns the new save's id, throws on failure.
  using SaveLink = std::function<QCoro::Task<QString>(QString url, std::optional<QString> note)>;
  // The browser key (read or minted off the main thread); none when there is none.
  using KeySource = std::function<QCoro::Task<std::optional<QString>>()>;
  struct Options {
    std::vector<quint16> ports{8674, 18674, 28674};
    std::chrono::milliseconds helloDeadline{5000};
    std::chrono::milliseconds ackDeadline{5000};
    int maxUnauthenticated = 4;
  };

  // The variable that names the bridge's own port.
  static constexpr const char* kPortVariable = "MIVO_BROWSER_BRIDGE_PORT";
  // `options` listening at the port the environment names, when it names a valid one.
  static Options withPortFromEnvironment(Options options);

  BrowserBridgeServer(SaveLink save, KeySource key, Options options, QObject* parent = nullptr);
  ~BrowserBridgeServer() override;

  // Listens at the first port of the ladder that can be bound; once.
  void start();
  // The port listened on; 0 when not listening.
  quint16 port() const;
  // True once every port of the ladder was refused.
  bool failed() const { return failed_; }
  bool isAuthorized() const { return !authorized_.isNull(); }
  // One line for the settings: where it listens and whether an extension is connected.
  QString statusLine() const;
  const std::optional<Tab>& currentTab() const { return currentTab_; }
  // Asks the authorized extension to collect the saves of `platform`; true only when it answers
  // "ok" true within the deadline. False at once without an authorized extension, and when the
  // extension goes meanwhile. Throws ServiceClosed when `callerWaits` (the caller's owner's) or
  // this server end first.
  QCoro::Task<bool> requestCollection(std::optional<QString> platform, OutsideWaits::Ref callerWaits = {});
  // Ends the authorized connection (the key it proved is no longer the user's); the extension
  // comes back through hello with the new key.
  void disconnectExtension() { closeAuthorized(); }

 Q_SIGNALS:
  // Listening, failure, or an extension connected or gone.
  void stateChanged();
  void currentTabChanged();

 private:
  struct Newcomer;
  class AckWaiter;

  void listenAt(std::size_t index);
  void acceptPending();
  void received(QWebSocket* socket, const QString& text);
  void handle(QWebSocket* socket, const QJsonObject& message);
  QCoro::Task<void> checkHello(QPointer<QWebSocket> socket, QString token);
  QCoro::Task<void> runSave(QJsonValue id, QString url, std::optional<QString> note);
  void socketGone(QWebSocket* socket);
  void closeAuthorized();
  void dropNewcomer(QWebSocket* socket);
  void send(QWebSocket* socket, const QJsonObject& message);

  SaveLink save_;
  KeySource key_;
  Options options_;
  std::unique_ptr<QWebSocketServer> server_;
  bool failed_ = false;
  QPointer<QWebSocket> authorized_;
  std::map<QWebSocket*, std::unique_ptr<Newcomer>> newcomers_;
  std::optional<Tab> currentTab_;
  std::map<QString, AckWaiter*> pendingAcks_;  // in the frames of the requests waiting
  quint64 nextRequestID_ = 0;
  OutsideWaits waits_;  // the requests' waits for their acks, ended by the destruction
};

}  // namespace mivo
