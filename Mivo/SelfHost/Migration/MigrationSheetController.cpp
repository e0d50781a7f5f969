/*
 * Derives the sheet's texts and flags from the migrator's phase and the cloud session when they
 * are read, and tracks whether a sign-in made here still has to be undone. Opening fixes the
 * direction; a successful sign-in leads to a survey, and the primary action surveys first and
 * copies on a later press. didConfigure_ marks a sign-out still owed, copyStartedHere_ passes that
 * debt to the running job, and keepResults_ holds the sign-in card back after the job has paid it.
 * Code that alters this state emits changed() afterwards so that the view reads again.
 */
#include "SelfHost/Migration/MigrationSheetController.hpp"

#include <QPointer>

#include "Data/AppLog.hpp"
#include "Design/StatusTone.hpp"
#include "SelfHost/Migration/MigrationEndpoints.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/IdentityService.hpp"

namespace mivo {

MigrationSheetController::MigrationSheetController(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
  // State changes pass through migratorChanged(), which must see each one to notice the moment a
  // job ends; survey changes only need a repaint.
  connect(&deps_.migrator, &LibraryMigrator::stateChanged, this, &MigrationSheetController::migratorChanged);
  connect(&deps_.migrator, &LibraryMigrator::surveyChanged, this, &MigrationSheetController::changed);
  connect(&deps_.auth, &AuthService::stateChanged, this, &MigrationSheetController::authChanged);
  direction_ = deps_.isSelfHostedMode() ? MigrationDirection::cloudToSelfHosted
                                        : MigrationDirection::selfHostedToCloud;
  notifier_.follow(&MigrationSheetController::changed,
                   {"direction", "directionLine", "unavailableReason", "needsCloudSignIn", "isSigningIn",
                    "signInErrorText", "primaryButton", "showCloseOnly", "statusText", "statusTone",
                    "showSurveyCard", "noDeletionLine"});
}

bool MigrationSheetController::cloudSignedIn() const {
  return deps_.identity.isConfigured() && deps_.identity.currentUser().has_value();
}

QString MigrationSheetController::directionLine() const {
  return direction_ == MigrationDirection::selfHostedToCloud
             ? QStringLiteral("This computer \u2192 Mivo Cloud")
             : QStringLiteral("Mivo Cloud \u2192 this computer");
}

// Empty means that nothing blocks the migration, which is what showCloseOnly() tests for.
QString MigrationSheetController::unavailableReason() const {
  return migrationPreflightMessage(direction_, deps_.selfHostAvailable(), cloudSignedIn())
      .value_or(QString());
}

bool MigrationSheetController::needsCloudSignIn() const {
  // The sheet's own sign-in keeps its card (the wait and its Cancel) until it ends, also over a
  // stored session restored meanwhile, which may not renew.
  return direction_ == MigrationDirection::cloudToSelfHosted && (isSigningIn_ || !cloudSignedIn()) &&
         !keepResults_;
}

QString MigrationSheetController::signInErrorText() const { return signInError_; }

// The order of the tests decides the label: a busy or blocked sheet has no button, a missing
// survey comes before any phase, and a cancelled or failed copy that still has its survey reads
// "Start".
QString MigrationSheetController::primaryButton() const {
  if (deps_.migrator.isBusy() || showCloseOnly()) return {};
  if (!deps_.migrator.hasSurvey()) return QStringLiteral("Check what will move");
  if (deps_.migrator.phaseValue().kind == LibraryMigrator::Phase::Kind::finished)
    return QStringLiteral("Run again");
  return QStringLiteral("Start");
}

bool MigrationSheetController::showCloseOnly() const {
  return !deps_.migrator.isBusy() && (!unavailableReason().isEmpty() || needsCloudSignIn());
}

QString MigrationSheetController::statusText() const {
  using K = LibraryMigrator::Phase::Kind;
  switch (deps_.migrator.phaseValue().kind) {
    case K::idle:
      return QStringLiteral("Ready.");
    case K::surveying:
      return QStringLiteral("Counting what is there\u2026");
    case K::ready:
      // The survey counts what the destination holds already.
      return deps_.migrator.anythingThere() ? QStringLiteral("Ready.")
                                            : QStringLiteral("Nothing has moved yet.");
    case K::running:
      return QStringLiteral("Copying\u2026");
    case K::verifying:
      return QStringLiteral("Checking what arrived\u2026");
    case K::finished:
      return QStringLiteral("Done.");
    case K::cancelled:
      return QStringLiteral("Cancelled \u2014 run again to resume where it stopped.");
    case K::failed:
      return deps_.migrator.phaseValue().message;
  }
  return {};
}

bool MigrationSheetController::statusBusy() const {
  using K = LibraryMigrator::Phase::Kind;
  const K kind = deps_.migrator.phaseValue().kind;
  return kind == K::surveying || kind == K::running || kind == K::verifying;
}

int MigrationSheetController::statusTone() const {
  using K = LibraryMigrator::Phase::Kind;
  switch (deps_.migrator.phaseValue().kind) {
    case K::finished:
      return StatusTone::Success;
    case K::failed:
      return StatusTone::Error;
    default:
      return StatusTone::Neutral;
  }
}

bool MigrationSheetController::showSurveyCard() const {
  using K = LibraryMigrator::Phase::Kind;
  const auto kind = deps_.migrator.phaseValue().kind;
  return deps_.migrator.hasSurvey() && kind != K::running && kind != K::finished;
}

QString MigrationSheetController::noDeletionLine() const {
  return direction_ == MigrationDirection::cloudToSelfHosted
             ? QStringLiteral("Nothing is deleted from the cloud.")
             : QStringLiteral("Nothing is deleted from this computer.");
}

// The direction is read once here, so a mode switch while the sheet is showing does not turn it
// round. If the sheet was closed during a copy and is reopened before the end, copyStartedHere_ is
// still true, didConfigure_ survives, and migratorChanged() can still sign out.
void MigrationSheetController::open() {
  direction_ = deps_.isSelfHostedMode() ? MigrationDirection::cloudToSelfHosted
                                        : MigrationDirection::selfHostedToCloud;
  isSigningIn_ = false;
  qrPending_ = false;
  signInError_.clear();
  keepResults_ = false;
  open_ = true;
  // A sign-in that a closed sheet still owes a sign-out for stays owed.
  if (!copyStartedHere_) didConfigure_ = false;
  Q_EMIT changed();
}

void MigrationSheetController::primaryAction() {
  if (deps_.migrator.isBusy()) return;
  if (keepResults_) {
    // Signed out after the last copy: the next copy starts with a new sign-in.
    keepResults_ = false;
    Q_EMIT changed();
    // Clearing keepResults_ may bring the sign-in card back. In the cloud-to-computer direction
    // with nobody signed in, this press only reveals the card, and the survey follows the sign-in.
    if (needsCloudSignIn()) return;
  }
  if (!deps_.migrator.hasSurvey()) {
    deps_.migrator.survey(direction_);
    return;
  }
  // Set before start(), so that migratorChanged() finds the right value even if the job reports a
  // state during the call.
  copyStartedHere_ = didConfigure_;
  deps_.migrator.start(direction_);
}

void MigrationSheetController::retryFailed() {
  if (deps_.migrator.isBusy()) return;
  copyStartedHere_ = didConfigure_;
  deps_.migrator.retryFailed();
}

void MigrationSheetController::cancel() { deps_.migrator.cancel(); }

// Both sign-in roads pass through here first. isConfigured() is asked again after configure()
// because that second answer decides success. didConfigure_ is set even when the identity service
// was configured already: it records that the sheet began a sign-in, not that configure() ran.
bool MigrationSheetController::configureCloud() {
  signInError_.clear();
  if (!deps_.identity.isConfigured()) deps_.identity.configure();
  if (!deps_.identity.isConfigured()) {
    signInError_ =
        QStringLiteral("Mivo could not start Firebase on this computer, so it cannot reach Mivo Cloud.");
    Q_EMIT changed();
    return false;
  }
  didConfigure_ = true;
  deps_.auth.startAuthStateListener();
  return true;
}

void MigrationSheetController::authChanged() {
  if (qrPending_ && cloudSignedIn()) {
    // Cleared before the survey, so that later auth changes cannot start another one for the same
    // phone sign-in.
    qrPending_ = false;
    signInError_.clear();
    keepResults_ = false;
    if (!deps_.migrator.isBusy()) deps_.migrator.survey(direction_);
  }
  Q_EMIT changed();
}

QObject* MigrationSheetController::newQRSignIn(QObject* owner) {
  return deps_.newQRSignIn ? deps_.newQRSignIn(owner) : nullptr;
}

QString MigrationSheetController::qrImageSource(const QString& payload) const {
  return deps_.qrImageSource ? deps_.qrImageSource(payload) : QString();
}

bool MigrationSheetController::beginQRSignIn() {
  if (isSigningIn_ || !configureCloud()) return false;
  qrPending_ = true;
  Q_EMIT changed();
  return true;
}

void MigrationSheetController::endQRSignIn() { qrPending_ = false; }

void MigrationSheetController::beginCloudSignIn(const QString& provider) {
  if (isSigningIn_ || !configureCloud()) return;
  isSigningIn_ = true;
  Q_EMIT changed();
  QCoro::connect(signIn(provider), this, [] {});
}

void MigrationSheetController::cancelSignIn() {
  if (!isSigningIn_) return;
  // Raising the run number makes the waiting coroutine stale: an attempt that began as run 3 finds
  // 4 when it resumes and leaves the sheet's state alone. This comes before the cancel call, which
  // may itself let the coroutine resume.
  ++signInRun_;
  isSigningIn_ = false;
  deps_.auth.cancelGoogleSignIn();
  Q_EMIT changed();
}

// The provider is taken by value because the coroutine outlives the caller's string once it
// suspends.
QCoro::Task<void> MigrationSheetController::signIn(QString provider) {
  const quint64 run = ++signInRun_;
  // Copied before the wait because closed() can clear didConfigure_ meanwhile; a late success must
  // still know that it came from this sheet and has to be undone.
  const bool configuredHere = didConfigure_;
  const QPointer<MigrationSheetController> self(this);
  if (provider == QLatin1String("apple"))
    co_await deps_.auth.signInWithApple();
  else
    co_await deps_.auth.signInWithGoogle();
  // The controller may be destroyed during the wait, so no member may be touched before this test.
  if (!self) co_return;
  if (run != signInRun_) {
    // Left meanwhile: a sign-in that could no longer be stopped is undone.
    if (configuredHere && cloudSignedIn() && !deps_.migrator.isBusy()) signOut();
    co_return;
  }
  isSigningIn_ = false;
  // A failed attempt leaves nobody signed in: a stored session that did not renew is ended.
  const std::optional<QString> failure = deps_.auth.errorMessage();
  // This must come before the two cloudSignedIn() tests below. If the old session still counted as
  // signed in, the error text would stay empty and a survey would start.
  if (failure && configuredHere && cloudSignedIn() && !deps_.migrator.isBusy()) signOut();
  // Only this sheet's own attempt speaks here, never an earlier one of the sign-in page.
  signInError_ = cloudSignedIn() ? QString() : failure.value_or(QString());
  if (cloudSignedIn()) {
    keepResults_ = false;
    deps_.migrator.survey(direction_);
  }
  Q_EMIT changed();
}

// Leaving the sign-in and clearing qrPending_ come first, so that auth changes caused by the
// sign-out cannot start a survey. An idle migrator means signing out now; a busy one, even if only
// surveying, takes over the debt through copyStartedHere_.
void MigrationSheetController::closed() {
  cancelSignIn();
  open_ = false;
  qrPending_ = false;
  if (didConfigure_ && !deps_.migrator.isBusy()) {
    signOut();
    didConfigure_ = false;
    copyStartedHere_ = false;
  }
  // While busy the job goes on; a copy that a sheet sign-in allowed signs out when it ends.
  if (didConfigure_ && deps_.migrator.isBusy()) copyStartedHere_ = true;
}

void MigrationSheetController::migratorChanged() {
  const bool busy = deps_.migrator.isBusy();
  // Only the step from busy to idle counts: for the readings busy, busy, idle, the sign-out
  // happens at the third. A survey run from the open sheet ends without one, since
  // copyStartedHere_ is false then. The flag is cleared before signOut(), so a nested call cannot
  // sign out twice.
  if (wasBusy_ && !busy && copyStartedHere_) {
    copyStartedHere_ = false;
    signOut();
    if (open_) {
      keepResults_ = true;  // the results stay on screen; the next copy asks for a sign-in again
    } else {
      didConfigure_ = false;
    }
  }
  wasBusy_ = busy;
  Q_EMIT changed();
}

// A std::exception is logged and goes no further, so callers still finish updating their flags.
// With the sheet closed, didConfigure_ is left to closed() and migratorChanged(), which clear it
// themselves.
void MigrationSheetController::signOut() {
  try {
    deps_.auth.signOut();
  } catch (const std::exception& error) {
    qCInfo(AppLog::selfHost, "migration sign-out failed: %s", error.what());
  }
  if (open_) didConfigure_ = false;
}

}  // namespace mivo
