// MivoCompanionHost: the one object through which the paired phone uses this computer's local
// AI. It binds to the signed-in account, loads that account's pairing and device identity from
// the keychain, runs the relay connection and the local peer road for a paired phone, decodes
// and checks every command (lifecycle epoch, bound account, account hash; every envelope acted
// on once while it can pass its time window, across ciphers; for relayed generation also the
// processed-request ledger), runs generation jobs (at most two at a time, the
// rest wait; each with a job id of its own), takes in attachments, and enrols new phones with
// the cloud service. A phone named by an enrolment answer stays unverified until its first
// envelope opens under the pairing key and verifies with that phone's key; only then is it
// stored. Every asynchronous step carries the lifecycle epoch it began in and gives up without
// changing anything once a `stop` moved it on. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Companion/CompanionAttachmentStore.hpp"
#include "Companion/CompanionCipher.hpp"
#include "Companion/CompanionKeys.hpp"
#include "Companion/MivoCompanionRelayConnection.hpp"
#include "Data/OutsideWaits.hpp"
#include "LocalAI/Companion/CompanionPairingHost.hpp"
#include "LocalAI/Companion/CompanionRecords.hpp"

class QThreadPool;

namespace mivo {

class IdentityService;
class Keychain;
class UserDefaults;
class LocalCLIService;
class LocalPeerTransport;
class LocalAIGenerationCoordinator;
class MivoBackgroundAIService;

class MivoCompanionHost final : public CompanionPairingHost,
                                public CompanionHostControl,
                                public CompanionHostState {
  Q_OBJECT
 public:
  using State = MivoCompanionRelayConnection::State;
  using Sender = std::function<QCoro::Task<void>(MivoCompanionEvent)>;

  static constexpr int kMaxRunningJobs = 2;
  static constexpr const char* kRegistrationLabel = "mivo-companion-register-v1\n";
  static constexpr const char* kLocalProofLabel = "mivo-companion-local-proof-v1\n";
  static constexpr const char* kDiscoveryLabel = "mivo-companion-discovery-v1\n";

  struct Dependencies {
    IdentityService& identity;
    Keychain& keychain;
    UserDefaults& defaults;
    QThreadPool& pool;
    LocalAIGenerationCoordinator& generation;
    LocalCLIService& localCLI;
    LocalPeerTransport& localPeers;
    QString appVersion;  // companionAppVersion of the bundle's version
    QString hostName;    // the computer's name; empty: none
    QUrl relayURL = MivoCompanionRelayConnection::defaultRelayURL();
    QUrl companionBase = QUrl(QStringLiteral("https://api.mivo.app/v2/companion/"));
    QString transferRoot = MivoCompanionAttachmentStore::defaultTransferRoot();
    // The file that keeps the opened envelopes across restarts; empty: memory only.
    QString envelopeLedgerPath = {};
  };

  explicit MivoCompanionHost(Dependencies dependencies, QObject* parent = nullptr);
  ~MivoCompanionHost() override;

  // The provider health shown in `pong`; none: "off".
  void setBackgroundAI(const MivoBackgroundAIService* service) { backgroundAI_ = service; }

  // CompanionHostControl
  void start() override;
  void stop() override;  // stop(stopped) and a queued attachment purge
  // CompanionHostState
  quint64 lifecycleEpoch() const override { return lifecycleEpoch_; }
  std::optional<QString> authorizedAccountID() const override { return authorizedAccountID_; }
  // CompanionPairingHost
  RemoteState remoteState() const override { return remoteState_.kind; }
  QString remoteFailure() const override { return remoteState_.message; }
  bool hasPairingKey() const override { return hasPairingKey_; }
  bool hasVerifiedDevicePairing() const override { return hasVerifiedDevicePairing_; }
  QString pairingStatus() const override { return pairingStatus_; }
  QCoro::Task<MivoCompanionPairingPayload> createPairingPayload() override;
  QCoro::Task<void> revokePairing() override { return disconnectPairedDevice(); }

  void setEnabled(bool enabled);
  quint64 stop(State published);
  void queueAttachmentPurge();
  QCoro::Task<void> handleAccountChange(std::optional<QString> accountID);
  // Starts for the signed-in account on the next turn of the event loop; `epoch` tells a stale start.
  void startSoon(quint64 epoch);
  QCoro::Task<void> startForSignedInAccount(quint64 epoch);
  // When the application becomes active: restarts a stopped or failed host in cloud mode.
  void restartIfIdle();
  QCoro::Task<QString> firebaseIDToken(bool forceRefresh, QString expectedAccountID);
  QCoro::Task<void> disconnectPairedDevice();
  QCoro::Task<void> forgetPairing();

  // The phone's traffic (public for the transports and tests).
  QCoro::Task<void> handleRelayPayload(QByteArray payload);
  // `localPeer`: the peer a local command came from; none: the relay.
  QCoro::Task<void> handleCommand(MivoCompanionCommand command, quint64 epoch, Sender sender,
                                  std::optional<QString> localPeer = std::nullopt);
  bool markRemoteRequestProcessed(const QString& requestID);

  State state() const { return remoteState_; }
  qsizetype runningJobCount() const;
  qsizetype jobCount() const { return static_cast<qsizetype>(jobs_.size()); }
  MivoCompanionAttachmentStore& attachmentStore() { return attachmentStore_; }
  MivoCompanionRelayConnection& relayConnection();
  // The proof a device answers the local challenge with.
  static QByteArray localProof(const QByteArray& keyData, const QByteArray& nonce);

 private:
  struct Job {
    quint64 id = 0;
    quint64 epoch = 0;
    std::optional<QString> localPeer;  // the peer it came from; none: the relay
    std::shared_ptr<CompanionCancellation> cancellation;
    bool running = false;
    std::function<void()> run;  // starts the job's body
    Sender sender;
  };
  struct Credentials {
    enum class Kind { ready, failed, missingPairingKey };
    Kind kind = Kind::missingPairingKey;
    std::optional<MivoCompanionKeyMaterial> material;
    std::optional<MivoCompanionDeviceIdentity> identity;
    QString message;
  };

  bool enabled() const;
  bool signedIn() const;
  std::optional<QString> signedInUserID() const;
  void setRemoteState(State state);
  void setFlags(bool hasKey, bool verified);
  void setPairingStatus(QString status);
  QString macName() const;
  QCoro::Task<void> connectAccount(QString accountID, quint64 epoch);
  // Blocks on the keychain: the pool calls it, with a copy of the key store.
  static Credentials loadCompanionCredentials(MivoCompanionKeyStore keys, const QString& accountID);
  void startRelay(const MivoCompanionKeyMaterial& material, const MivoCompanionDeviceIdentity& identity,
                  const QString& accountID);
  void startAdvertising(const MivoCompanionKeyMaterial& material);
  void stopAdvertising();
  QCoro::Task<void> awaitPendingPurge();
  QCoro::Task<QString> resetPairingKeyForNewCode();
  void watchEnrollment(MivoCompanionPairingPayload payload, QString accountID);
  static QCoro::Task<void> runWatch(QPointer<MivoCompanionHost> self, quint64 watch,
                                    MivoCompanionPairingPayload payload, QString accountID);
  QCoro::Task<void> acceptClaim(MivoCompanionPeerIdentity phone, QString accountID);
  // Stores the pending phone as verified; the keychain is written on the pool.
  void promotePendingPeer();
  QCoro::Task<void> storeVerifiedPeer(MivoCompanionPeerIdentity phone, QByteArray keyData, QString accountID);
  QCoro::Task<std::optional<MivoCompanionKeyMaterial>> refreshPairingFlags(QString accountID);
  // The device identity of the account, read (or created) on the pool.
  QCoro::Task<MivoCompanionDeviceIdentity> deviceIdentity(QString accountID);
  QCoro::Task<QByteArray> sendEnrollmentRequest(QByteArray method, QString path,
                                                std::optional<QByteArray> body, QString accountID);

  // Jobs.
  void startGenerationJob(MivoCompanionCommand command, quint64 epoch, QString accountID, Sender sender,
                          std::optional<QString> localPeer);
  static QCoro::Task<void> runGenerationJob(QPointer<MivoCompanionHost> self, quint64 jobID, quint64 epoch,
                                            QString accountID, MivoCompanionCommand command, Sender sender,
                                            std::shared_ptr<CompanionCancellation> cancellation);
  void jobEnded(const QString& requestID, quint64 jobID);
  static void reportCancelled(Sender sender, QString requestID);
  void startWaitingJobs();
  void cancelJobs(const std::function<bool(const Job&)>& which);

  // Local peers.
  void onJoinRequested(const QString& peer);
  void onChallengeAnswered(const QString& peer, const QByteArray& proof);
  QCoro::Task<void> handleLocalData(QString peer, QByteArray data);
  void handleLocalPeerDisconnect(const QString& peer);
  Sender relaySender(quint64 epoch);
  Sender localSender(quint64 epoch, QString peer);
  MivoCompanionEvent pong(const QString& requestID) const;

  Dependencies deps_;
  const MivoBackgroundAIService* backgroundAI_ = nullptr;
  MivoCompanionKeyStore keyStore_;
  State remoteState_;
  bool hasPairingKey_ = false;
  bool hasVerifiedDevicePairing_ = false;
  QString pairingStatus_;
  std::map<QString, Job> jobs_;
  std::deque<QString> waitingJobs_;
  quint64 lastJobID_ = 0;
  MivoCompanionAttachmentStore attachmentStore_;
  std::optional<MivoCompanionKeyMaterial> keyMaterial_;
  std::shared_ptr<MivoCompanionCipher> localCipher_;
  // Envelopes opened on either path, kept across ciphers and restarts: a recorded one is never
  // acted on twice.
  std::shared_ptr<CompanionEnvelopeLedger> envelopes_;
  std::optional<QString> authorizedAccountID_;
  // A phone named by an enrolment answer, not yet proven by an envelope of its own.
  std::optional<MivoCompanionPeerIdentity> pendingPeer_;
  bool storingPeer_ = false;  // the pending phone's record is being written
  quint64 lifecycleEpoch_ = 0;
  quint64 purgeGeneration_ = 0;
  bool purgePending_ = false;
  quint64 watchGeneration_ = 0;
  std::map<QString, QByteArray> challenges_;
  bool advertising_ = false;
  std::unique_ptr<MivoCompanionRelayConnection> relay_;
  QNetworkAccessManager network_;
  OutsideWaits pauses_;  // the enrolment watch's pauses between polls, ended by the destruction
};

}  // namespace mivo
