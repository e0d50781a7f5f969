// The gate, the backend choice, the account's backend check, the onboarding trigger and the
// age gate.
#include "MainWindow/WindowGate.hpp"

#include <QPointer>

#include "Data/BackendMode.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {
namespace {

constexpr const char* kModeChosenKey = "backend.modeChosen";
constexpr int kOnboardingDelayMs = 500;

}  // namespace

WindowGate::WindowGate(AccountPort& account, WindowServicesPort& services, UserDefaults& defaults,
                       QStringList launchArguments, QObject* parent)
    : QObject(parent),
      account_(account),
      services_(services),
      defaults_(defaults),
      launchArguments_(std::move(launchArguments)) {
  // One timeout per start, and the timer already counts as inactive when its handler runs.
  onboardingTimer_.setSingleShot(true);
  onboardingTimer_.setInterval(kOnboardingDelayMs);
  connect(&onboardingTimer_, &QTimer::timeout, this, [this] {
    // The conditions hold still: the same account, not yet onboarded, and the main content is up.
    if (onboardingOwner_ && account_.activeOwnerID() == onboardingOwner_ && !showOnboarding_ &&
        !boolSetting(kCompletedOnboardingKey) && gate() == Gate::Main) {
      showOnboarding_ = true;
      Q_EMIT changed();
    }
    // Sent even when the conditions above failed: the schedule has ended either way, and a window
    // that hides its page meanwhile must learn of it.
    Q_EMIT onboardingChanged();  // no longer scheduled
  });
}

// Only the exact texts "true" and "1" count as set; a missing key or any other text reads as
// false.
bool WindowGate::boolSetting(const char* key) const {
  const auto value = defaults_.string(QLatin1String(key));
  return value && (*value == QLatin1String("true") || *value == QLatin1String("1"));
}

void WindowGate::setBoolSetting(const char* key, bool value) {
  defaults_.setString(QLatin1String(key), value ? QStringLiteral("true") : QStringLiteral("false"));
}

QString WindowGate::backendModeRaw() const {
  return defaults_.string(QLatin1String(kBackendModeKey)).value_or(QStringLiteral("cloud"));
}

bool WindowGate::backendModeChosen() const { return boolSetting(kModeChosenKey); }

void WindowGate::recordBackendModeChosen() { setBoolSetting(kModeChosenKey, true); }

// The order of the tests matters. A chosen self-hosted mode opens the main content before the
// account is asked, so it needs no sign-in. For an authenticated user, isLoading() is not
// consulted at all.
WindowGate::Gate WindowGate::gate() const {
  if (launchArguments_.contains(QStringLiteral("--ui-preview-signin"))) return Gate::SignIn;
  if (backendModeRaw() == QLatin1String("self_hosted") && backendModeChosen()) return Gate::Main;
  if (account_.isAuthenticated()) {
    if (backendModeChosen()) return Gate::Main;
    const auto user = account_.currentUser();
    const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    // The outer optional says whether a check has finished, the inner one for which user. After a
    // check for "a" that left no choice, "a" gets BackendChoice; if the user becomes "b", the
    // values differ and the gate is Loading again until b's check ends.
    return backendModeCheckedFor_ && *backendModeCheckedFor_ == uid ? Gate::BackendChoice : Gate::Loading;
  }
  if (account_.isLoading()) return Gate::Loading;
  return Gate::SignIn;
}

QString WindowGate::accountMenuTitle() const {
  const auto user = account_.identityUser();
  if (!user) return {};
  if (user->displayName) return *user->displayName;
  if (user->email) return *user->email;
  return QStringLiteral("Mivo account");
}

// --- backend choice

void WindowGate::chooseCloudBackend() {
  // Stored before the service call, because WindowServices skips the recording while the defaults
  // still say self-hosted.
  defaults_.setString(QLatin1String(kBackendModeKey), QStringLiteral("cloud"));
  setBoolSetting(kModeChosenKey, true);
  showProfileSelfHostConfirmation_ = false;
  auto task = services_.recordCloudBackendMode();
  Q_EMIT backendChosen();
}

void WindowGate::chooseSelfHostedBackend() {
  defaults_.setString(QLatin1String(kBackendModeKey), QStringLiteral("self_hosted"));
  // Mode and flag are both in place before applyBackendMode() runs, so whatever it starts can
  // already read the new choice.
  setBoolSetting(kModeChosenKey, true);
  showProfileSelfHostConfirmation_ = false;
  services_.applyBackendMode();
  Q_EMIT backendChosen();
}

void WindowGate::confirmProfileSelfHost() { chooseSelfHostedBackend(); }

void WindowGate::declineProfileSelfHost() {
  showProfileSelfHostConfirmation_ = false;
  Q_EMIT changed();
}

void WindowGate::checkAccountBackendModeIfNeeded() {
  if (gate() != Gate::Loading || !account_.isAuthenticated() || backendModeChosen()) return;
  const auto user = account_.currentUser();
  const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
  // A repeated call while the same user's request is under way starts no second one; a different
  // user does get a request.
  if (backendCheckRunningFor_ && *backendCheckRunningFor_ == uid) return;
  // Set before the call, because the coroutine runs at once up to its first suspension. If it
  // finished there, setting the marker afterwards would leave it standing and block later checks
  // for this user.
  backendCheckRunningFor_ = uid;
  auto task = checkAccountBackendMode(uid);
}

QCoro::Task<void> WindowGate::checkAccountBackendMode(std::optional<QString> uid) {
  // The gate can be destroyed while the request is pending, so after the co_await no member may be
  // touched until this pointer has been tested.
  const QPointer<WindowGate> alive = this;
  QVariant record;
  bool failed = false;
  try {
    record = co_await services_.accountRecord();
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  // If the user changed from "a" to "b" meanwhile, the marker belongs to b's request, and a's
  // answer must not clear it.
  if (backendCheckRunningFor_ && *backendCheckRunningFor_ == uid) backendCheckRunningFor_.reset();
  const QVariant mode = record.toMap().value(QStringLiteral("backendMode"));
  // Anything but a string, including the missing field of a failed request, becomes empty text and
  // matches neither mode.
  const QString modeText = mode.typeId() == QMetaType::QString ? mode.toString() : QString();
  if (!failed && modeText == QLatin1String("cloud")) {
    chooseCloudBackend();
    co_return;
  }
  // A failed request counts as checked too; otherwise the gate would stay at Loading for this user
  // instead of offering the choice.
  backendModeCheckedFor_ = uid;
  // A profile that says self-hosted comes from another Mac: this one switches only when the
  // user confirms; until then the choice screen stays.
  if (!failed && modeText == QLatin1String("self_hosted")) showProfileSelfHostConfirmation_ = true;
  Q_EMIT changed();
}

// --- onboarding

void WindowGate::scheduleOnboardingIfNeeded(const std::optional<QString>& ownerID) {
  const bool wasScheduled = onboardingTimer_.isActive();
  // Each call begins the wait anew: calls at 0 and 300 ms let the tour appear at 800 ms at the
  // earliest.
  onboardingTimer_.stop();
  onboardingOwner_ = ownerID;
  if (!ownerID || showOnboarding_ || boolSetting(kCompletedOnboardingKey)) {
    if (wasScheduled) Q_EMIT onboardingChanged();
    return;
  }
  onboardingTimer_.start();
  Q_EMIT onboardingChanged();
}

void WindowGate::setShowOnboarding(bool show) {
  if (show == showOnboarding_) return;
  showOnboarding_ = show;
  Q_EMIT changed();
  Q_EMIT onboardingChanged();
}

// --- age gate

void WindowGate::setNeedsAgeGate(bool needs) {
  needsAgeGate_ = needs;
  Q_EMIT changed();
}

void WindowGate::completeAgeGate() { setNeedsAgeGate(false); }

void WindowGate::blockAgeGate() {
  // Written directly rather than through setNeedsAgeGate(), so changed() goes out once, after the
  // sign-out attempt, and bindings then read the account's new state too.
  needsAgeGate_ = false;
  try {
    account_.signOutAndResetBackend();
  } catch (...) {  // the gate closes in any case
  }
  Q_EMIT changed();
}

}  // namespace mivo
