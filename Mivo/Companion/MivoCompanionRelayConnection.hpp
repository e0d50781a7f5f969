// MivoCompanionRelayConnection: this computer's client of the cloud service's private relay:
// one web socket, authorised with the signed-in user's ID token and signed with the device
// key, through which the relay forwards sealed envelopes to and from the paired phone. It
// reports its state, hands every envelope it can open to the payload handler (awaited before
// the next frame is read, so messages arrive in order), and reconnects after 1, 2, 4, 8, 16
// and then every 20 seconds until stopped, restarted, or refused with HTTP 401/403 (then
// "needs pairing"). Frames that do not open are dropped. It sends nothing of its own. Every
// await is followed by a check of the generation its loop started with, so a stopped or
// restarted loop leaves quietly. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Companion/CompanionCipher.hpp"
#include "Companion/CompanionKeys.hpp"
#include "Data/ServiceError.hpp"
#include "LocalAI/Companion/CompanionPairingHost.hpp"

namespace mivo {

class RelayWebSocket;

class MivoCompanionRelayError : public ServiceError {
 public:
  enum class Case { relay, peerUnavailable, invalidServerMessage, unauthorized };
  explicit MivoCompanionRelayError(Case c, const QString& code = {});
  Case errorCase() const { return case_; }

 private:
  Case case_;
};

class MivoCompanionRelayConnection : public QObject {
  Q_OBJECT
 public:
  using RemoteState = CompanionPairingHost::RemoteState;
  struct State {
    RemoteState kind = RemoteState::stopped;
    QString message;  // failed only
    bool operator==(const State&) const = default;
  };
  using TokenProvider = std::function<QCoro::Task<QString>(bool forceRefresh, QString expectedAccountID)>;
  using PayloadHandler = std::function<QCoro::Task<void>(QByteArray plaintext)>;
  using StateHandler = std::function<void(State)>;

  // The fixed 23-character first line of the signed header message.
  static constexpr const char* kSignatureLabel = "mivo-companion-relay-v1";
  static QUrl defaultRelayURL();
  // The eight lines the device key signs.
  static QString signedMessage(MivoCompanionRole role, const QString& pairID, const QString& deviceID,
                               const QString& deviceTime, const QString& nonce);

  // `envelopes`: the ledger of opened envelopes the connection's ciphers share (one of its own
  // when none is given), so that an envelope is acted on once across every start.
  MivoCompanionRelayConnection(MivoCompanionRole role, TokenProvider tokenProvider, QString appVersion,
                               QUrl relayURL = defaultRelayURL(), QObject* parent = nullptr,
                               std::shared_ptr<CompanionEnvelopeLedger> envelopes = nullptr);
  ~MivoCompanionRelayConnection() override;

  void start(MivoCompanionKeyMaterial material, MivoCompanionDeviceIdentity identity,
             QString expectedAccountID, PayloadHandler payloadHandler, StateHandler stateHandler);
  void stop();
  // Seals and sends one payload; throws peerUnavailable unless connected.
  QCoro::Task<void> send(QByteArray payload);

  State state() const { return state_; }
  quint64 lifecycleGeneration() const { return generation_; }

 Q_SIGNALS:
  // Wakes a back-off wait early (a stop).
  void interrupted();

 private:
  struct AttemptEnd {
    enum class Kind { cancelled, unauthorized, failed };
    Kind kind = Kind::cancelled;
    QString message;
  };
  static QCoro::Task<void> runLoop(QPointer<MivoCompanionRelayConnection> self, quint64 generation);
  static QCoro::Task<AttemptEnd> attempt(QPointer<MivoCompanionRelayConnection> self, quint64 generation);
  // A control frame's effect; throws MivoCompanionRelayError. False: the bytes are an envelope.
  bool handleControlFrame(const QByteArray& bytes);
  void setState(State state);
  void retireSocket();
  MivoCompanionRole peerRole() const;

  MivoCompanionRole role_;
  TokenProvider tokenProvider_;
  QString appVersion_;
  QUrl relayURL_;
  QPointer<RelayWebSocket> socket_;
  std::shared_ptr<MivoCompanionCipher> cipher_;
  std::shared_ptr<CompanionEnvelopeLedger> envelopes_;
  std::optional<MivoCompanionKeyMaterial> material_;
  std::optional<MivoCompanionDeviceIdentity> identity_;
  std::optional<QString> expectedAccountID_;
  PayloadHandler payloadHandler_;
  StateHandler stateHandler_;
  quint64 generation_ = 0;
  State state_;
};

}  // namespace mivo
