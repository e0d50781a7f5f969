// The parts of the window, the per-account reload and the default destination.
#include "MainWindow/MainWindowController.hpp"

#include <QDebug>
#include <exception>

#include "Data/FailureSentence.hpp"
#include "Data/OutsideWaits.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {
namespace {

constexpr const char* kDefaultDestinationKey = "settings.defaultDestination";

}  // namespace

// Rethrowing is the standard way to look inside an exception pointer, which must not be null here.
// Anything not derived from std::exception has no text to read and gets the fixed sentence.
QString MainWindowController::describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return failureSentence(e);
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

// The controller makes a navigation of its own only when the ports bring none; nav_ points at
// whichever is in use, and the panes and sheets share it.
MainWindowController::MainWindowController(Ports ports, QObject* parent)
    : QObject(parent),
      ports_(std::move(ports)),
      ownNavigation_(ports_.navigation ? nullptr : std::make_unique<WindowNavigation>()),
      nav_(ports_.navigation ? ports_.navigation : ownNavigation_.get()),
      panes_(*nav_, ports_.notes, ports_.canvases, [this](const QString& id) { return findLoaded(id); }),
      gate_(ports_.account, ports_.services, ports_.defaults, ports_.launchArguments),
      sheets_(*nav_, ports_.account, ports_.notes, ports_.clipboard,
              [this] { return showsLibrary() && !showSettings_; }) {
  connect(&panes_, &WindowPanes::changed, this, [this] { notify(kPanes); });
  // The pairing nudge waits for the onboarding.
  connect(&gate_, &WindowGate::onboardingChanged, this, [this] { notify(kContent); });
  connect(&gate_, &WindowGate::backendChosen, this, [this] {
    notify(kAll);
    handleAccountChanged();
  });
  // Goes through the sidebar selection, so a note made from a template opens as one picked in the
  // sidebar does.
  connect(&sheets_, &WindowSheets::templateNoteChosen, this, [this](const QString& noteID) {
    selectSidebarItem(SidebarItem::with(SidebarItem::Kind::note, noteID));
  });

  connect(nav_, &WindowNavigation::sidebarItemChanged, this,
          &MainWindowController::handleSidebarSelectionChange);
  connect(nav_, &WindowNavigation::selectionChanged, this, [this] {
    trackShownSave();
    notify(kSelection);
  });
  connect(nav_, &WindowNavigation::inspectorRequested, this, [this] { setInspectorPresented(true); });
  connect(nav_, &WindowNavigation::libraryInspectionChanged, this, [this] { notify(kSelection); });
  // Undone in the destructor.
  nav_->setSaveOpener(this);
  connect(&ports_.account, &AccountPort::changed, this, &MainWindowController::handleAccountChanged);
  connect(&ports_.saves, &SavesPort::bookmarksChanged, this, [this] {
    savesByKeyStale_ = true;
    trackShownSave();
    recomputeSmartCounts();
    notify(kSelection | kPanes);
  });
  connect(&ports_.saves, &SavesPort::picksChanged, this, [this] { notify(kSidebarRows); });
  // The counts depend on the rules as well as on the saves, so a change of either recomputes them.
  connect(&ports_.smartCollections, &SmartCollectionsPort::rulesChanged, this,
          &MainWindowController::recomputeSmartCounts);
  connect(&ports_.notes, &NotesPort::changed, this, [this] { notify(kSidebarRows | kContent | kPanes); });
  connect(&ports_.canvases, &CanvasesPort::changed, this, [this] { notify(kSidebarRows | kPanes); });
  connect(&ports_.collections, &CollectionsPort::changed, this, [this] { notify(kSidebarRows | kContent); });
  // The ports may already hold content whose signals came before these connections, so the derived
  // state is worked out once here.
  recomputeSmartCounts();
  trackShownSave();
  rebuildSidebar();
}

// An open waiting for its save to be listed ends here.
MainWindowController::~MainWindowController() {
  endWaitsOf(*this);
  // A navigation handed in through the ports can outlive this controller and must not keep a
  // pointer to it.
  nav_->setSaveOpener(nullptr);
}

// Runs once; later calls return at once. Until then account changes only notify and load nothing.
// The owner is remembered before the load starts, so a later account signal for the same owner
// does not start a second one.
void MainWindowController::start() {
  if (started_) return;
  started_ = true;
  lastOwnerID_ = ports_.account.activeOwnerID();
  gate_.scheduleOnboardingIfNeeded(lastOwnerID_);
  auto task = handleActiveOwnerChange(++ownerGeneration_, true);
  gate_.checkAccountBackendModeIfNeeded();
  notify(kAll);
}

// The parts are bits and can be joined with |. The sidebar rows are rebuilt before any signal goes
// out, so slots that read them find the new ones.
void MainWindowController::notify(unsigned parts) {
  if (parts & kSidebarRows) rebuildSidebar();
  if (parts & kGate) gate_.notifyChanged();
  if (parts & kContent) Q_EMIT contentChanged();
  if (parts & kSelection) Q_EMIT selectionChanged();
  if (parts & kSidebar) Q_EMIT sidebarChanged();
  if (parts & kPanes) Q_EMIT panesChanged();
  if (parts & kLibraryKeys) sheets_.notifyLibraryShownChanged();
  if (parts & kParts) Q_EMIT partsChanged();
}

// Only the exact texts "true" and "1" count as true. A missing value is false, and so is any other
// text, such as "TRUE" or "yes".
bool MainWindowController::boolSetting(const char* key) const {
  const auto value = ports_.defaults.string(QLatin1String(key));
  return value && (*value == QLatin1String("true") || *value == QLatin1String("1"));
}

void MainWindowController::setBoolSetting(const char* key, bool value) {
  ports_.defaults.setString(QLatin1String(key), value ? QStringLiteral("true") : QStringLiteral("false"));
}

// The signal covers more than a change of owner, so the reload starts only when the id differs
// from the last one. Raising the generation makes a load still waiting for the previous owner stop
// at its next check.
void MainWindowController::handleAccountChanged() {
  const auto owner = ports_.account.activeOwnerID();
  if (started_ && owner != lastOwnerID_) {
    lastOwnerID_ = owner;
    gate_.scheduleOnboardingIfNeeded(owner);
    auto task = handleActiveOwnerChange(++ownerGeneration_);
  }
  if (started_) gate_.checkAccountBackendModeIfNeeded();
  notify(kAll);
}

// Both tests are needed. After a switch from A to B and back to A the id matches again, but the
// generation has moved on by two, so the first load for A still stops.
bool MainWindowController::ownerStill(const QString& ownerID, quint64 generation) const {
  return generation == ownerGeneration_ && ports_.account.activeOwnerID() == ownerID;
}

QCoro::Task<void> MainWindowController::handleActiveOwnerChange(quint64 generation, bool atStart) {
  // The controller can be destroyed during any wait below, so this is tested before a member is
  // touched again.
  const QPointer<MainWindowController> alive = this;
  const auto owner = ports_.account.activeOwnerID();
  // A list the cache already showed for this owner (before its server was up) stays; so does the
  // one read from the cache while the window loaded when no owner is known yet at the start (the
  // local server starts): it is the paired account's.
  if (owner || !atStart) {
    ports_.saves.resetUnlessOwnedBy(owner);
    ports_.notes.resetUnlessOwnedBy(owner);
    ports_.canvases.resetUnlessOwnedBy(owner);
  }
  // Without an owner there is nothing to load: the age gate is lifted, and the collections are
  // emptied except at the start, when the cached ones may stay.
  if (!owner) {
    gate_.setNeedsAgeGate(false);
    if (!atStart) ports_.collections.reset();
    notify(kAll);
    co_return;
  }
  if (!gate_.backendModeChosen() && !ports_.account.didStartInteractiveSignIn())
    gate_.recordBackendModeChosen();
  if (ports_.account.didStartInteractiveSignIn()) {
    // Awaited before any content is requested for the account.
    co_await ports_.services.provisionAccount();
    if (!alive) co_return;
  }
  // Chosen before the slow refresh, so the window has its destination while the content still
  // loads.
  applyDefaultDestinationIfNeeded();
  notify(kAll);
  co_await refreshAccountContent(*owner, generation);
  if (!alive || !ownerStill(*owner, generation)) co_return;
  const bool mustVerify = co_await ports_.account.checkAgeVerification();
  // An answer that arrives after the owner has changed must not set the gate for the next one.
  if (!alive || !ownerStill(*owner, generation)) co_return;
  gate_.setNeedsAgeGate(mustVerify);
}

// With the self-hosted backend this ends without fetching, so the caller can await it the same way
// in both cases.
QCoro::Task<void> MainWindowController::refreshPicksIfCloud() {
  if (gate_.backendModeRaw() == QLatin1String("self_hosted")) co_return;
  co_await ports_.saves.fetchPicks();
}

// The id is taken by value because the coroutine reads it again after each wait, when a caller's
// string could be gone.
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
  // Each failure is kept rather than thrown on, so one failed request does not stop the others
  // from being awaited.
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
  // One toast at most, with the first failure in the order awaited: if both the saves and the
  // plans fail, it gives the saves' reason.
  if (!failures.empty()) {
    ports_.toasts.show(
        ToastStyle::warning,
        QStringLiteral("Some Mivo content could not be refreshed: ") + describe(failures.front()), 5);
  }
}

// Applied once in the controller's life, so a later change of owner does not move the user away
// from the current page.
void MainWindowController::applyDefaultDestinationIfNeeded() {
  if (didApplyDefaultDestination_) return;
  didApplyDefaultDestination_ = true;
  // An unset preference reads as "home", and a text that matches neither branch below also ends at
  // home.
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

}  // namespace mivo
