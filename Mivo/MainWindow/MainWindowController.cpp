// The gate, the per-account reload, the backend choice and the onboarding trigger.
#include "MainWindow/MainWindowController.hpp"

#include <QDebug>
#include <exception>

#include "Data/BackendMode.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {
namespace {

constexpr const char* kModeChosenKey = "backend.modeChosen";
constexpr const char* kDefaultDestinationKey = "settings.defaultDestination";
constexpr const char* kCompletedOnboardingKey = "hasCompletedOnboarding";
constexpr int kOnboardingDelayMs = 500;

}  // namespace

QString MainWindowController::describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

MainWindowController::MainWindowController(Ports ports, QObject* parent)
    : QObject(parent),
      ports_(std::move(ports)),
      ownNavigation_(ports_.navigation ? nullptr : std::make_unique<WindowNavigation>()),
      nav_(ports_.navigation ? ports_.navigation : ownNavigation_.get()),
      picker_(ports_.notes),
      panes_(*nav_, ports_.notes, ports_.canvases, [this](const QString& id) { return findLoaded(id); }) {
  connect(&panes_, &WindowPanes::changed, this, [this] { notify(kPanes); });
  onboardingTimer_.setSingleShot(true);
  onboardingTimer_.setInterval(kOnboardingDelayMs);
  connect(&onboardingTimer_, &QTimer::timeout, this, [this] {
    // The conditions hold still: the same account, not yet onboarded, and the main content is up.
    if (onboardingOwner_ && ports_.account.activeOwnerID() == onboardingOwner_ && !showOnboarding_ &&
        !boolSetting(kCompletedOnboardingKey) && gate() == Gate::main) {
      showOnboarding_ = true;
      notify(kGate | kContent);
    }
  });

  connect(nav_, &WindowNavigation::sidebarItemChanged, this,
          &MainWindowController::handleSidebarSelectionChange);
  connect(nav_, &WindowNavigation::selectionChanged, this, [this] {
    trackShownSave();
    notify(kSelection);
  });
  connect(nav_, &WindowNavigation::inspectorRequested, this, [this] { setInspectorPresented(true); });
  connect(&ports_.account, &AccountPort::changed, this, &MainWindowController::handleAccountChanged);
  connect(&ports_.saves, &SavesPort::bookmarksChanged, this, [this] {
    trackShownSave();
    recomputeSmartCounts();
    notify(kSelection | kPanes);
  });
  connect(&ports_.saves, &SavesPort::picksChanged, this, [this] { notify(kSidebarRows); });
  connect(&ports_.smartCollections, &SmartCollectionsPort::rulesChanged, this,
          &MainWindowController::recomputeSmartCounts);
  connect(&ports_.notes, &NotesPort::changed, this, [this] { notify(kSidebarRows | kContent | kPanes); });
  connect(&ports_.canvases, &CanvasesPort::changed, this, [this] { notify(kSidebarRows | kPanes); });
  connect(&ports_.collections, &CollectionsPort::changed, this, [this] { notify(kSidebarRows | kContent); });
  connect(&ports_.clipboard, &ClipboardPort::changed, this, [this] { notify(kSheets); });
  recomputeSmartCounts();
  trackShownSave();
  rebuildSidebar();
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::start() {
  if (started_) return;
  started_ = true;
  lastOwnerID_ = ports_.account.activeOwnerID();
  scheduleOnboardingIfNeeded(lastOwnerID_);
  auto task = handleActiveOwnerChange(++ownerGeneration_);
  updateGateTasks();
  notify(kAll);
}

void MainWindowController::notify(unsigned parts) {
  if (parts & kSidebarRows) rebuildSidebar();
  if (parts & kGate) Q_EMIT gateChanged();
  if (parts & kContent) Q_EMIT contentChanged();
  if (parts & kSelection) Q_EMIT selectionChanged();
  if (parts & kSidebar) Q_EMIT sidebarChanged();
  if (parts & kPanes) Q_EMIT panesChanged();
  if (parts & kSheets) Q_EMIT sheetsChanged();
  if (parts & kParts) Q_EMIT partsChanged();
}

bool MainWindowController::boolSetting(const char* key) const {
  const auto value = ports_.defaults.string(QLatin1String(key));
  return value && (*value == QLatin1String("true") || *value == QLatin1String("1"));
}

void MainWindowController::setBoolSetting(const char* key, bool value) {
  ports_.defaults.setString(QLatin1String(key), value ? QStringLiteral("true") : QStringLiteral("false"));
}

QString MainWindowController::backendModeRaw() const {
  return ports_.defaults.string(QLatin1String(kBackendModeKey)).value_or(QStringLiteral("cloud"));
}

bool MainWindowController::backendModeChosen() const { return boolSetting(kModeChosenKey); }

// --- gate

MainWindowController::Gate MainWindowController::gate() const {
  if (ports_.launchArguments.contains(QStringLiteral("--ui-preview-signin"))) return Gate::signIn;
  if (backendModeRaw() == QLatin1String("self_hosted") && backendModeChosen()) return Gate::main;
  if (ports_.account.isAuthenticated()) {
    if (backendModeChosen()) return Gate::main;
    const auto user = ports_.account.currentUser();
    const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    return backendModeCheckedFor_ && *backendModeCheckedFor_ == uid ? Gate::backendChoice : Gate::loading;
  }
  if (ports_.account.isLoading()) return Gate::loading;
  // A first start where no cloud sign-in can work offers the backend choice, not a sign-in
  // screen whose buttons only fail.
  if (!backendModeChosen() && !ports_.account.canSignInToCloud()) return Gate::backendChoice;
  return Gate::signIn;
}

// The loading view of a signed-in user without a backend choice runs the account check, once
// per user id.
void MainWindowController::updateGateTasks() {
  if (!started_ || gate() != Gate::loading || !ports_.account.isAuthenticated() || backendModeChosen())
    return;
  const auto user = ports_.account.currentUser();
  const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
  if (backendCheckRunningFor_ && *backendCheckRunningFor_ == uid) return;
  backendCheckRunningFor_ = uid;
  auto task = checkAccountBackendMode(uid);
}

void MainWindowController::handleAccountChanged() {
  const auto owner = ports_.account.activeOwnerID();
  if (started_ && owner != lastOwnerID_) {
    lastOwnerID_ = owner;
    scheduleOnboardingIfNeeded(owner);
    auto task = handleActiveOwnerChange(++ownerGeneration_);
  }
  updateGateTasks();
  notify(kAll);
}

bool MainWindowController::ownerStill(const QString& ownerID, quint64 generation) const {
  return generation == ownerGeneration_ && ports_.account.activeOwnerID() == ownerID;
}

QCoro::Task<void> MainWindowController::handleActiveOwnerChange(quint64 generation) {
  const QPointer<MainWindowController> alive = this;
  ports_.saves.reset();
  ports_.notes.reset();
  ports_.canvases.reset();
  const auto owner = ports_.account.activeOwnerID();
  if (!owner) {
    needsAgeGate_ = false;
    ports_.collections.reset();
    notify(kAll);
    co_return;
  }
  if (!backendModeChosen() && !ports_.account.didStartInteractiveSignIn())
    setBoolSetting(kModeChosenKey, true);
  if (ports_.account.didStartInteractiveSignIn()) {
    co_await ports_.services.provisionAccount();
    if (!alive) co_return;
  }
  applyDefaultDestinationIfNeeded();
  notify(kAll);
  co_await refreshAccountContent(*owner, generation);
  if (!alive || !ownerStill(*owner, generation)) co_return;
  const bool mustVerify = co_await ports_.account.checkAgeVerification();
  if (!alive || !ownerStill(*owner, generation)) co_return;
  needsAgeGate_ = mustVerify;
  notify(kGate);
}

QCoro::Task<void> MainWindowController::refreshPicksIfCloud() {
  if (backendModeRaw() == QLatin1String("self_hosted")) co_return;
  co_await ports_.saves.fetchPicks();
}

QCoro::Task<void> MainWindowController::refreshAccountContent(QString ownerID, quint64 generation) {
  const QPointer<MainWindowController> alive = this;
  ports_.notes.refresh(false);
  ports_.canvases.refresh(false);
  // Four children, started together and awaited B, C, D, then A.
  auto collections = ports_.collections.refresh(ownerID, false);
  auto saves = ports_.saves.refreshBookmarks(10000, false);
  auto picks = refreshPicksIfCloud();
  auto plans = ports_.saves.fetchPlans();
  std::vector<std::exception_ptr> failures;
  try {
    co_await std::move(saves);
  } catch (...) {
    failures.push_back(std::current_exception());
  }
  if (!alive || !ownerStill(ownerID, generation)) co_return;
  try {
    co_await std::move(picks);
  } catch (...) {
    failures.push_back(std::current_exception());
  }
  if (!alive || !ownerStill(ownerID, generation)) co_return;
  try {
    co_await std::move(plans);
  } catch (...) {
    failures.push_back(std::current_exception());
  }
  if (!alive || !ownerStill(ownerID, generation)) co_return;
  co_await std::move(collections);
  if (!alive || !ownerStill(ownerID, generation)) co_return;
  if (!failures.empty()) {
    ports_.toasts.show(
        ToastStyle::warning,
        QStringLiteral("Some Mivo content could not be refreshed: ") + describe(failures.front()), 5);
  }
}

void MainWindowController::applyDefaultDestinationIfNeeded() {
  if (didApplyDefaultDestination_) return;
  didApplyDefaultDestination_ = true;
  const QString destination =
      ports_.defaults.string(QLatin1String(kDefaultDestinationKey)).value_or(QStringLiteral("home"));
  if (destination == QLatin1String("saves")) {
    selectSidebarItem(SidebarItem::plain(SidebarItem::Kind::allBookmarks));
  } else if (destination == QLatin1String("library")) {
    selectSidebarItem(SidebarItem::plain(SidebarItem::Kind::collection));
  } else {
    selectSidebarItem(SidebarItem::plain(SidebarItem::Kind::home));
  }
}

// Onboarding shows half a second after an account appears, unless the account changes first or
// the window no longer shows the main content by then.
void MainWindowController::scheduleOnboardingIfNeeded(const std::optional<QString>& ownerID) {
  onboardingTimer_.stop();
  onboardingOwner_ = ownerID;
  if (!ownerID || showOnboarding_ || boolSetting(kCompletedOnboardingKey)) return;
  onboardingTimer_.start();
}

void MainWindowController::setShowOnboarding(bool show) {
  if (show == showOnboarding_) return;
  showOnboarding_ = show;
  notify(kGate | kContent);
}

void MainWindowController::completeAgeGate() {
  needsAgeGate_ = false;
  notify(kGate);
}

void MainWindowController::blockAgeGate() {
  needsAgeGate_ = false;
  try {
    ports_.account.signOutAndResetBackend();
  } catch (...) {  // the gate closes in any case
  }
  notify(kGate);
}

// --- backend choice

void MainWindowController::chooseCloudBackend() {
  ports_.defaults.setString(QLatin1String(kBackendModeKey), QStringLiteral("cloud"));
  setBoolSetting(kModeChosenKey, true);
  showProfileSelfHostConfirmation_ = false;
  auto task = ports_.services.recordCloudBackendMode();
  notify(kAll);
  handleAccountChanged();
}

void MainWindowController::chooseSelfHostedBackend() {
  ports_.defaults.setString(QLatin1String(kBackendModeKey), QStringLiteral("self_hosted"));
  setBoolSetting(kModeChosenKey, true);
  showProfileSelfHostConfirmation_ = false;
  ports_.services.applyBackendMode();
  notify(kAll);
  handleAccountChanged();
}

void MainWindowController::confirmProfileSelfHost() { chooseSelfHostedBackend(); }

void MainWindowController::declineProfileSelfHost() {
  showProfileSelfHostConfirmation_ = false;
  notify(kGate);
}

QCoro::Task<void> MainWindowController::checkAccountBackendMode(std::optional<QString> uid) {
  const QPointer<MainWindowController> alive = this;
  QVariant record;
  bool failed = false;
  try {
    record = co_await ports_.services.accountRecord();
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  if (backendCheckRunningFor_ && *backendCheckRunningFor_ == uid) backendCheckRunningFor_.reset();
  const QVariant mode = record.toMap().value(QStringLiteral("backendMode"));
  const QString modeText = mode.typeId() == QMetaType::QString ? mode.toString() : QString();
  if (!failed && modeText == QLatin1String("cloud")) {
    chooseCloudBackend();
    co_return;
  }
  backendModeCheckedFor_ = uid;
  // A profile that says self-hosted comes from another Mac: this one switches only when the
  // user confirms; until then the choice screen stays.
  if (!failed && modeText == QLatin1String("self_hosted")) showProfileSelfHostConfirmation_ = true;
  notify(kGate);
}

}  // namespace mivo
