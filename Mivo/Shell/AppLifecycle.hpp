// AppLifecycle: the launch, activation and termination sequences of the application. Each
// sequence is a fixed order of named steps; the subsystem that owns a step registers it here,
// and a step nobody registered is skipped. Registering a step again replaces it. Steps start
// their work and return; none waits for asynchronous results. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>

class QQuickWindow;

namespace mivo {

// The launch sequence, in the order it runs.
enum class LaunchStep {
  configureIdentity,       // cloud mode: configure the identity service
  authStateListener,       // the sign-in state follows the identity service
  weeklyDigest,            // weekly digest schedule
  statusItem,              // menu-bar / tray item
  hotKeyMonitors,          // install global hot keys, follow accessibility changes
  accessibilityPrompt,     // ask for accessibility trust when not trusted
  backgroundAI,            // background AI service
  onDeviceModelStatus,     // on-device model status
  resumeModelDownload,     // resume an interrupted model download
  browserBridge,           // loopback browser bridge
  selfHostController,      // start or stop the self-host server for the backend mode
  hotKeyHandlers,          // fill the hot-key handler slots
  notificationPermission,  // ask for alert and sound permission
  clipboardWatcher,        // clipboard watcher when enabled
  extensionSaves,          // one drain of extension saves, then the periodic drain
  activationPolicy,        // regular application (dock icon and menu bar)
};

// The work done each time the application becomes active, in order.
enum class ActivationStep {
  drainOutbox,         // drain the offline outbox
  refreshNotes,        // signed-in user only
  refreshCanvases,     // signed-in user only
  refreshCollections,  // signed-in user only
  recordAppOpened,     // signed-in user only: "app_opened" product event and a flush
  extensionSaves,      // drain extension saves when no drain runs
  companionHost,       // cloud mode with the companion enabled: restart a stopped or failed host
  providerHealth,      // refresh the background AI provider health
};

// The shutdown, in order.
enum class TerminationStep {
  hotKeyMonitors,  // remove the hot-key monitors
  dictation,       // end the dictations and voice commands that listen, and their decoding threads
  backgroundAI,    // stop the background AI service
  toolRuns,        // end the running external tools (downloads, conversions) and their groups
  selfHostServer,  // stop the self-host server (terminate, at most 2 s, then kill)
  instanceLock,    // release the single-instance lock
};

QString stepName(LaunchStep step);
QString stepName(ActivationStep step);
QString stepName(TerminationStep step);

class AppLifecycle : public QObject {
  Q_OBJECT
 public:
  using Step = std::function<void()>;
  explicit AppLifecycle(QObject* parent = nullptr);

  void registerStep(LaunchStep step, Step work);
  void registerStep(ActivationStep step, Step work);
  void registerStep(TerminationStep step, Step work);

  // Whether a user is signed in (the signed-in activation steps run only then).
  void setSignedInCheck(std::function<bool()> signedIn) { signedIn_ = std::move(signedIn); }
  // Whether a window of the application is visible, and how to activate it (the launch
  // ends with an activation `windowCheckDelayMs` later when no window is visible).
  void setWindowHooks(std::function<bool()> anyWindowVisible, std::function<void()> activate,
                      int windowCheckDelayMs = 500);

  void finishLaunching();
  // Runs finishLaunching once the window has shown its first frame, so that the launch's work
  // never keeps the window blank; at once without a window, and after `firstFrameWaitMs` when no
  // frame comes (a window that is not exposed).
  void finishLaunchingAfterFirstFrame(QQuickWindow* window, int firstFrameWaitMs = 1000);
  // Whether finishLaunching has run.
  bool hasLaunched() const { return launched_; }
  void becomeActive();
  // Runs once; later calls do nothing.
  void terminate();

  // Names of the steps run so far, in order (diagnostics and tests).
  const QStringList& journal() const { return journal_; }

 Q_SIGNALS:
  // The launch sequence has run.
  void launchFinished();

 private:
  template <class Key>
  void run(const std::map<Key, Step>& steps, const Key& key);

  std::map<LaunchStep, Step> launch_;
  std::map<ActivationStep, Step> activation_;
  std::map<TerminationStep, Step> termination_;
  std::function<bool()> signedIn_;
  std::function<bool()> anyWindowVisible_;
  std::function<void()> activate_;
  int windowCheckDelayMs_ = 500;
  bool launched_ = false;
  bool terminated_ = false;
  QStringList journal_;
};

// Ends once the launch has run (at once when it already has). Throws ServiceClosed when the
// lifecycle goes first, inside its destruction (the quit before the launch): what waits for the
// launch is stopped, never started.
QCoro::Task<void> untilLaunched(QPointer<AppLifecycle> lifecycle);

}  // namespace mivo
