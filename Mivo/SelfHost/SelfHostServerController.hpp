// SelfHostServerController: the single supervisor of the self-host server process. Starts
// mivo-zuvaduv as a child (argument vector, environment, secrets on standard input), reads its
// one-line JSON events ("ready", "embeddings", "ai"), restarts it after 1, 2 and 4 s when it exits
// unexpectedly and gives up after the fourth quick exit (a run of 20 s or more starts a new
// series); a start that fails on a setting (its last standard-error line names it) is told at
// once, naming the setting or the taken port and what to do, restarts it when a launch setting changes, stops
// it (SIGTERM, SIGKILL after the grace time) and reaps a server left over from an earlier run. Every process
// is tagged with a launch generation: notices of a replaced process never touch the current one's state.
// Publishes its state for the views and the pairing screens, and the service on the local network while a
// pairing screen is open. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>
#include "Data/QmlInstance.hpp"

#include "SelfHost/SelfHostExitReason.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostPairing.hpp"
#include "SelfHost/SelfHostPlatform.hpp"
#include "SelfHost/SelfHostRemoteAccess.hpp"

namespace mivo {

class SelfHostRelayClient;

inline constexpr const char* kLastDaemonPidKey = "selfHost.lastDaemonPid";

// Standard-output bytes cut into lines; bytes after the last newline wait for their newline.
struct SelfHostLineBuffer {
  QByteArray pending;
  // Complete lines in order; lines that are not valid UTF-8 are dropped.
  QStringList append(const QByteArray& bytes);
};

class SelfHostServerController : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SelfHostServer)
  QML_SINGLETON
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
  Q_PROPERTY(bool running READ isRunning NOTIFY statusChanged)
  Q_PROPERTY(bool failed READ isFailed NOTIFY statusChanged)
  Q_PROPERTY(bool starting READ isStarting NOTIFY statusChanged)
  // The launch's failure when the system keyring held a secret back; empty otherwise.
  Q_PROPERTY(QString keyringProblem READ keyringProblem NOTIFY statusChanged)
  Q_PROPERTY(QString embeddingsText READ embeddingsText NOTIFY embeddingsStateChanged)
  Q_PROPERTY(QString diskSpaceWarning READ diskSpaceWarningText NOTIFY embeddingsStateChanged)
  Q_PROPERTY(QString aiAvailability READ aiAvailability NOTIFY aiAvailabilityChanged)
  Q_PROPERTY(QString binaryDescription READ binaryDescription NOTIFY binaryDescriptionChanged)
  Q_PROPERTY(QString dataDirectory READ dataDirectory CONSTANT)
  Q_PROPERTY(bool hasPairingAddress READ hasPairingAddress NOTIFY pairingPayloadChanged)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static SelfHostServerController* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<SelfHostServerController>(engine);
  }

  struct Status {
    enum class Kind { running, failed, stopped, starting };
    Kind kind = Kind::stopped;
    QUrl url;              // running
    QString message;       // failed
    bool keyring = false;  // failed: the system keyring held a secret back
    bool operator==(const Status&) const = default;
  };

  struct EmbeddingsState {
    enum class Kind { downloading, failed, waiting, ready, off };
    Kind kind = Kind::waiting;
    qint64 bytes = 0;
    std::optional<qint64> total;
    QString reason;
    bool operator==(const EmbeddingsState&) const = default;
  };

  struct Timing {
    int restartBaseMs = 1000;          // restarts after 1, 2, 4 times this
    qint64 quickExitWindowMs = 20000;  // a run shorter than this is a quick exit
    int stopGraceMs = 2000;            // SIGTERM, then SIGKILL after this
    int quitGraceMs = 800;             // the same at quit, which the user waits for
    int settingsDebounceMs = 1500;
    int settingsRestartDelayMs = 750;
  };

  struct Dependencies {
    UserDefaults& defaults;
    SelfHostLaunchSettings& launch;
    SelfHostLANExposure& exposure;
    SelfHostHostInfo& hostInfo;
    SelfHostServicePublisher& publisher;
    SelfHostLocalAIBridge& localAI;
    std::function<void()> dropCachedCoreClient;  // may be empty
    Timing timing;
  };

  explicit SelfHostServerController(Dependencies dependencies, QObject* parent = nullptr);
  ~SelfHostServerController() override;

  void setRelayClient(SelfHostRelayClient* relay) { relay_ = relay; }

  const Status& status() const { return status_; }
  const EmbeddingsState& embeddingsState() const { return embeddings_; }
  const std::optional<SelfHostPairingPayload>& pairingPayload() const { return pairingPayload_; }
  // Whether a pairing code can point a phone somewhere: the payload names at least one host.
  bool hasPairingAddress() const { return pairingPayload_ && !pairingPayload_->hosts.isEmpty(); }
  // What answers Ask Mivo; the server's own word when it skipped the AI endpoint it was handed.
  QString aiAvailability() const { return aiSkipped_.isEmpty() ? aiAvailability_ : aiSkipped_; }
  QString binaryDescription() const { return binaryDescription_; }
  QString dataDirectory() const { return deps_.launch.dataDirectory(); }
  bool isRunning() const { return status_.kind == Status::Kind::running; }
  bool isFailed() const { return status_.kind == Status::Kind::failed; }
  bool isStarting() const { return status_.kind == Status::Kind::starting; }
  QString keyringProblem() const { return isFailed() && status_.keyring ? status_.message : QString(); }
  std::optional<int> runningPort() const { return runningPort_; }
  int rapidRestarts() const { return rapidRestarts_; }
  // The delay of the pending automatic restart; none when no restart is pending.
  std::optional<int> pendingRestartMs() const {
    return restartTimer_.isActive() ? std::optional<int>(restartTimer_.interval()) : std::nullopt;
  }
  int pairingDiscoveryDepth() const { return pairingDiscoveryDepth_; }
  // The running child's process id; 0 without one.
  qint64 processId() const;
  // Whether no server process of this controller runs, including ones stopped and still exiting.
  bool allProcessesExited() const;

  // Whether the running server listens for connections from the network (its ready line's address
  // is not loopback: local-network exposure on); false for a loopback-only server or none.
  bool listensOnNetwork() const;
  Q_INVOKABLE void applyBackendMode();
  Q_INVOKABLE void launch();
  Q_INVOKABLE void stop();
  // Terminates the server (a stopped one is continued to take it) and waits for it, at most the
  // quit's grace time, then kills it.
  void terminateForQuit();
  Q_INVOKABLE void restartIfSettingsChanged();
  // While a library migration holds the server, a settings restart or a switch away from
  // self-hosting waits until it lets go; then the waiting change applies.
  void holdForMigration(bool held);
  bool isHeldForMigration() const { return heldForMigration_; }
  // Call after every change of a setting the server or the relay depends on.
  Q_INVOKABLE void userDefaultsDidChange();

  Q_INVOKABLE void beginPairingDiscovery();
  Q_INVOKABLE void endPairingDiscovery();
  void publishBonjour(int port, const std::optional<QString>& fingerprint);

  QString statusText() const;
  QString embeddingsText() const;
  std::optional<QString> diskSpaceWarning();
  QString diskSpaceWarningText() { return diskSpaceWarning().value_or(QString()); }
  std::optional<qint64> availableDiskSpace();

  // Event-line handling, public for tests.
  void handleOutputLine(const QString& line);

 Q_SIGNALS:
  void statusChanged();
  void embeddingsStateChanged();
  void aiAvailabilityChanged();
  void binaryDescriptionChanged();
  void pairingPayloadChanged();
  // After every application of the backend mode (the server started or stopped).
  void backendModeApplied();

 private:
  void setStatus(Status status);
  void setPairingPayload(std::optional<SelfHostPairingPayload> payload);
  void reapStaleDaemon();
  void describeBinary(const SelfHostExecutable& executable);
  // Looks up the server's yt-dlp and reads the launch's secrets on `lookups_`, then launches
  // when a launch is still wanted.
  void lookUpToolsThenLaunch();
  void handleReadyEvent(const QJsonObject& event);
  void handleEmbeddingsEvent(const QJsonObject& event);
  void handleAIEvent(const QJsonObject& event);
  void setAISkipped(QString text);
  void handleTermination(quint64 generation, QProcess* ended, int exitCode, QProcess::ExitStatus exitStatus);
  void readOutput(quint64 generation);
  static void askToTerminate(QProcess& process);
  void retire(QProcess* process);
  void stopBonjour();
  void stopRelay();
  void startAddressMonitor();
  // Reads the keychain's launch values on `lookups_`; `then` runs on the main thread when the
  // running server (the exited one, with `whileRunning` false) was launched with other values than
  // a launch now would use.
  void whenLaunchSettingsChanged(std::function<void()> then, bool whileRunning = true);
  void restartForSettings();
  SelfHostLocalNames localNames() const;

  Dependencies deps_;
  SelfHostRelayClient* relay_ = nullptr;
  Status status_;
  std::optional<SelfHostPairingPayload> pairingPayload_;
  QString aiAvailability_;
  EmbeddingsState embeddings_;
  QString binaryDescription_;
  QString describedBinary_;  // the server file binaryDescription_ was made for: path, time, size
  QPointer<QProcess> process_;
  quint64 launchGeneration_ = 0;
  SelfHostLineBuffer stdoutBuffer_;
  SelfHostErrorTail stderrTail_;
  QString aiSkipped_;  // the server skipped the AI endpoint it was handed: what the window says
  int pairingDiscoveryDepth_ = 0;
  bool heldForMigration_ = false;
  bool modeChangeWaiting_ = false;
  bool restartWaiting_ = false;
  bool bonjourPublished_ = false;
  std::optional<std::pair<int, std::optional<QString>>> bonjourAdvertisement_;
  QTimer restartTimer_;
  QTimer settingsTimer_;  // the debounce after a settings change, or the relaunch after a restart
  std::function<void()> settingsAction_;
  QList<QPointer<QProcess>> retiring_;
  int rapidRestarts_ = 0;
  bool settingRefused_ = false;  // the last start failed on a setting (see SelfHostExitReason)
  std::optional<QDateTime> startedAt_;
  std::optional<SelfHostLaunchValues> launched_;
  bool listensOnNetwork_ = false;  // the last ready line's address accepts network connections
  bool addressMonitorStarted_ = false;
  // The yt-dlp lookup (it may start candidates for up to 10 s each) runs off the main thread.
  QThreadPool lookups_;
  bool lookingUp_ = false;
  bool launchAfterLookUp_ = false;
  std::optional<SelfHostLaunchSecrets> launchSecrets_;  // read with the tools, for the next launch
  std::optional<int> runningPort_;
  std::optional<std::pair<std::optional<qint64>, QDateTime>> freeSpace_;
};

}  // namespace mivo
