// SelfHostRelayClient: the control web socket to the relay service through which paired phones
// reach this computer's server from anywhere. Announces the relay-token hashes of the paired devices
// that may connect, opens one SelfHostRelayStream per stream the relay asks for (at most
// `maxStreams` at a time and `streamOpensPerMinute` per minute), pings every 25 s and reconnects
// after a drop with a delay that doubles up to 30 s. Relay URLs must use TLS (https/wss);
// plain ws is accepted only for a loopback relay (tests). Every callback carries the generation
// it was set up for and does nothing once `stop` moved on. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include "Data/QmlInstance.hpp"

#include "SelfHost/SelfHostRelayStream.hpp"
#include "SelfHost/SelfHostRemoteAccess.hpp"

namespace mivo {

// Caps of the relayed traffic and the control socket's timing.
struct SelfHostRelayLimits {
  int maxStreams = 16;
  int streamOpensPerMinute = 60;
  qint64 maxBufferedBytes = 1 << 20;
  int keepaliveMs = 25000;
  double maxBackoffSeconds = 30;
};

class SelfHostRelayClient : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SelfHostRelay)
  QML_SINGLETON
  Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
  Q_PROPERTY(bool failed READ isFailed NOTIFY stateChanged)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static SelfHostRelayClient* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<SelfHostRelayClient>(engine);
  }

  static constexpr qint64 kMaxMessageBytes = 262144;

  struct State {
    enum class Kind { reconnecting, failed, off, connecting, connected };
    Kind kind = Kind::off;
    double seconds = 0;  // reconnecting
    QString message;     // failed
    bool operator==(const State&) const = default;
  };

  using Limits = SelfHostRelayLimits;

  using AllowListSource = std::function<QCoro::Task<QStringList>()>;

  SelfHostRelayClient(UserDefaults& defaults, SelfHostSecretStore& secrets,
                      SelfHostSecretStore::RandomSource random, Limits limits = {},
                      QObject* parent = nullptr);
  ~SelfHostRelayClient() override;

  // The device directory's allow list, fetched whenever a control socket opens.
  void setAllowListSource(AllowListSource source) { allowListSource_ = std::move(source); }

  void start(int port);
  void stop();
  void announce(const QStringList& hashes);
  void revoke(const QString& hash);

  const State& state() const { return state_; }
  bool hasControl() const { return control_ != nullptr; }
  QString statusText() const;
  bool isFailed() const { return state_.kind == State::Kind::failed; }
  int openStreamCount() const { return static_cast<int>(streams_.size()); }
  // The web-socket URL for a path under the relay base URL; none when the base does not parse or
  // is not TLS (outside loopback).
  std::optional<QUrl> relayWebSocketURL(const QString& path) const;

 Q_SIGNALS:
  void stateChanged();

 private:
  void setState(State state);
  void openRelayControlChannel();
  void openControlWith(const SelfHostRelayIdentity& identity);
  // Reads (or mints) the relay identity on `identityReads_` (the keychain may wait for the user)
  // and hands it to `then` on the main thread while the generation it was asked in lasts.
  void withIdentity(std::function<void(const SelfHostRelayIdentityResult&)> then);
  void handleRelayControlMessage(const QString& text);
  void handleRelayControlFailure(quint64 generation, const QString& description);
  void sendControl(const QByteArray& message);
  void openRelayStream(const QString& streamID);
  void openStreamWith(const QString& streamID, const SelfHostRelayIdentity& identity);
  bool admitStream();
  void closeAllStreams();
  void dropControl();

  UserDefaults& defaults_;
  SelfHostSecretStore& secrets_;
  SelfHostSecretStore::RandomSource random_;
  Limits limits_;
  AllowListSource allowListSource_;
  State state_;
  QPointer<QWebSocket> control_;
  bool controlOpen_ = false;
  QList<QByteArray> pendingControl_;  // queued until the control socket has opened
  std::optional<int> daemonPort_;
  QTimer reconnectTimer_;
  QTimer keepaliveTimer_;
  double backoff_ = 1;
  std::map<QString, QPointer<SelfHostRelayStream>> streams_;
  std::deque<QDateTime> recentOpens_;
  QSet<QString> announced_;
  quint64 generation_ = 0;
  QThreadPool identityReads_;  // one worker; waited for (and so first gone) when the client goes
};

}  // namespace mivo
