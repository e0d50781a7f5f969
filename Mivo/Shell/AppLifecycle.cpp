/*
 * Runs the registered launch, activation and termination steps in the order of their enums. Each
 * loop walks from the first to the last enumerator and hands the step to run, which looks up its
 * work, notes its name in the journal and calls it. The launch ends by setting a flag and emitting
 * launchFinished, which untilLaunched waits for. Activation filters the steps that need a user,
 * and termination runs a single time.
 */
#include "Shell/AppLifecycle.hpp"

#include <QQuickWindow>
#include <QTimer>
#include <array>
#include <memory>
#include <utility>

#include "Data/NextSignal.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SingleShotConnection.hpp"

namespace mivo {

// The enum value is the index, so the names must stay in enum order: statusItem is 3 and gives the
// fourth name. A value past the end makes at() throw std::out_of_range. The other two overloads
// work the same way.
QString stepName(LaunchStep step) {
  static const std::array names{
      "configureIdentity",      "authStateListener",   "weeklyDigest",       "statusItem",
      "hotKeyMonitors",         "accessibilityPrompt", "backgroundAI",       "onDeviceModelStatus",
      "resumeModelDownload",    "browserBridge",       "selfHostController", "hotKeyHandlers",
      "notificationPermission", "clipboardWatcher",    "extensionSaves",     "activationPolicy"};
  return QString::fromLatin1(names.at(static_cast<size_t>(step)));
}

QString stepName(ActivationStep step) {
  static const std::array names{"drainOutbox",     "refreshNotes",   "refreshCanvases", "refreshCollections",
                                "recordAppOpened", "extensionSaves", "companionHost",   "providerHealth"};
  return QString::fromLatin1(names.at(static_cast<size_t>(step)));
}

QString stepName(TerminationStep step) {
  static const std::array names{"hotKeyMonitors", "dictation",      "backgroundAI",
                                "toolRuns",       "selfHostServer", "instanceLock"};
  return QString::fromLatin1(names.at(static_cast<size_t>(step)));
}

AppLifecycle::AppLifecycle(QObject* parent) : QObject(parent) {}

void AppLifecycle::registerStep(LaunchStep step, Step work) { launch_[step] = std::move(work); }
void AppLifecycle::registerStep(ActivationStep step, Step work) { activation_[step] = std::move(work); }
void AppLifecycle::registerStep(TerminationStep step, Step work) { termination_[step] = std::move(work); }

void AppLifecycle::setWindowHooks(std::function<bool()> anyWindowVisible, std::function<void()> activate,
                                  int windowCheckDelayMs) {
  anyWindowVisible_ = std::move(anyWindowVisible);
  activate_ = std::move(activate);
  windowCheckDelayMs_ = windowCheckDelayMs;
}

template <class Key>
void AppLifecycle::run(const std::map<Key, Step>& steps, const Key& key) {
  const auto it = steps.find(key);
  // An empty function counts as not registered; calling it would throw std::bad_function_call.
  if (it == steps.end() || !it->second) return;
  // Noted before the work starts, so a step that throws is still in the journal. Some names, such
  // as "hotKeyMonitors", belong to two sequences; their position tells them apart.
  journal_.append(stepName(key));
  it->second();
}

void AppLifecycle::finishLaunching() {
  // The bounds name the first and last enumerators: a step added after activationPolicy runs only
  // once the bound is moved to it.
  for (auto step = LaunchStep::configureIdentity; step <= LaunchStep::activationPolicy;
       step = static_cast<LaunchStep>(static_cast<int>(step) + 1))
    run(launch_, step);
  // Set before the signal, because a waiter resumed by it checks hasLaunched().
  launched_ = true;
  Q_EMIT launchFinished();
  QTimer::singleShot(windowCheckDelayMs_, this, [this] {
    if (anyWindowVisible_ && !anyWindowVisible_() && activate_) {
      journal_.append(QStringLiteral("activateWithoutWindow"));
      activate_();
    }
  });
}

void AppLifecycle::finishLaunchingAfterFirstFrame(QQuickWindow* window, int firstFrameWaitMs) {
  // Both triggers get a copy of this function but share one flag, so whichever comes first
  // launches and the other finds it set.
  auto finish = [this, done = std::make_shared<bool>(false)] {
    if (!std::exchange(*done, true)) finishLaunching();
  };
  if (!window) {
    finish();
    return;
  }
  // The frame may be swapped on the render thread: the launch runs on this one, after it.
  connect(window, &QQuickWindow::frameSwapped, this, finish, singleShot(Qt::QueuedConnection));
  QTimer::singleShot(firstFrameWaitMs, this, finish);
}

void AppLifecycle::becomeActive() {
  // Asked once, so all steps of this activation see the same answer. Without a check nobody counts
  // as signed in.
  const bool signedIn = signedIn_ && signedIn_();
  for (auto step = ActivationStep::drainOutbox; step <= ActivationStep::providerHealth;
       step = static_cast<ActivationStep>(static_cast<int>(step) + 1)) {
    const bool needsUser = step == ActivationStep::refreshNotes || step == ActivationStep::refreshCanvases ||
                           step == ActivationStep::refreshCollections ||
                           step == ActivationStep::recordAppOpened;
    if (needsUser && !signedIn) continue;
    run(activation_, step);
  }
}

void AppLifecycle::terminate() {
  if (terminated_) return;
  // Set before the steps, so a step that leads back here does not start the shutdown again.
  terminated_ = true;
  for (auto step = TerminationStep::hotKeyMonitors; step <= TerminationStep::instanceLock;
       step = static_cast<TerminationStep>(static_cast<int>(step) + 1))
    run(termination_, step);
}

QCoro::Task<void> untilLaunched(QPointer<AppLifecycle> lifecycle) {
  // The lifecycle's destruction ends the wait at once, from inside it.
  if (lifecycle && !lifecycle->hasLaunched())
    co_await nextSignal(lifecycle.data(), &AppLifecycle::launchFinished);
  // The wait can end by the signal or by the destruction, so the outcome is checked again. A null
  // lifecycle comes straight here and throws.
  if (!lifecycle || !lifecycle->hasLaunched()) throw ServiceClosed();
}

}  // namespace mivo
