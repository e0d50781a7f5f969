/*
 * Carries out the privacy actions as coroutines started by void methods that drop the Task, so a
 * caller gets no result and learns the outcome from the message or the sign-out. Service
 * exceptions are caught inside the coroutines. Code that touches members after a wait first checks
 * a weak pointer to alive_, because the object may be destroyed before the service answers.
 */
#include "Settings/PrivacySettings.hpp"

#include "Data/FailureSentence.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/PrivacyService.hpp"

namespace mivo {

namespace {

// A free function that uses only the service reference, so it needs no alive check after the wait.
QCoro::Task<void> changeDiscover(PrivacyService& privacy, bool enabled) {
  try {
    co_await privacy.setDiscoverEnabled(enabled);
  } catch (const std::exception&) {
    // A refused change leaves the switch where it was.
  }
}

}  // namespace

PrivacySettings::PrivacySettings(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

void PrivacySettings::setMessage(const QString& message) {
  if (message == message_) return;
  message_ = message;
  Q_EMIT messageChanged();
}

void PrivacySettings::pageShown() { setMessage({}); }

void PrivacySettings::setDiscoverEnabled(bool enabled) { auto task = changeDiscover(deps_.privacy, enabled); }

void PrivacySettings::exportMyData() {
  const std::optional<QString> destination = deps_.chooseExportFile ? deps_.chooseExportFile() : std::nullopt;
  // No chooser, a cancelled one and an empty path all end here, leaving the previous message in
  // place.
  if (!destination || destination->isEmpty()) return;
  auto task = exportTo(*destination);
}

// The path is taken by value: exportMyData's local is gone once that method returns, while this
// frame still needs it after the wait.
QCoro::Task<void> PrivacySettings::exportTo(QString destination) {
  const std::weak_ptr<bool> alive = alive_;
  setMessage(QStringLiteral("Preparing your export…"));
  bool written = false;
  try {
    written = co_await deps_.privacy.exportData(destination);
  } catch (const std::exception&) {
    written = false;
  }
  if (alive.expired()) co_return;
  if (!written) {
    setMessage(QStringLiteral("Export failed. Please try again."));
    co_return;
  }
  if (deps_.openFile) deps_.openFile(destination);
  setMessage(QStringLiteral("Your export is opening in your browser."));
}

void PrivacySettings::deleteAccount() { auto task = deleteAccountConfirmed(); }

QCoro::Task<void> PrivacySettings::deleteAccountConfirmed() {
  const std::weak_ptr<bool> alive = alive_;
  try {
    co_await deps_.privacy.requestAccountDeletion();
  } catch (const std::exception& error) {
    if (!alive.expired())
      setMessage(QStringLiteral("Your account could not be deleted: ") + failureSentence(error));
    co_return;
  }
  if (alive.expired()) co_return;
  deps_.auth.signOutFromView();
}

}  // namespace mivo
