/*
 * Answers the window's questions about who is using it, choosing on each call between the cloud
 * sign-in and the self-hosted local account. Nothing is cached: the mode is read from the defaults
 * and the identity from the sign-in service, whose signals are passed on as the port's own change
 * signal.
 */
#include "MainWindow/SessionAccountPort.hpp"

#include "Data/BackendMode.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/PrivacyService.hpp"

namespace mivo {

SessionAccountPort::SessionAccountPort(AuthService& auth, PrivacyService& privacy, UserDefaults& defaults,
                                       QObject* parent)
    : AccountPort(parent), auth_(auth), privacy_(privacy), defaults_(defaults) {
  connect(&auth_, &AuthService::stateChanged, this, &AccountPort::changed);
  connect(&auth_, &AuthService::activeOwnerIDChanged, this, &AccountPort::changed);
}

bool SessionAccountPort::selfHosted() const { return isSelfHostedBackend(defaults_); }

bool SessionAccountPort::isAuthenticated() const { return selfHosted() || auth_.isAuthenticated(); }

// A sign-in still loading in the cloud service must not hold up self-host mode, which counts as
// authenticated at once.
bool SessionAccountPort::isLoading() const { return !selfHosted() && auth_.isLoading(); }

std::optional<MainWindowUser> SessionAccountPort::currentUser() const {
  if (selfHosted())
    return MainWindowUser{QString::fromLatin1(kSelfHostedAccountID), std::nullopt, std::nullopt};
  const auto& user = auth_.currentUser();
  if (!user) return std::nullopt;
  return MainWindowUser{user->uid, std::nullopt, user->email};
}

// Cloud identity only: self-host mode has a current user but no identity user.
std::optional<MainWindowUser> SessionAccountPort::identityUser() const {
  if (selfHosted()) return std::nullopt;
  return currentUser();
}

std::optional<QString> SessionAccountPort::activeOwnerID() const { return auth_.activeOwnerID(); }

bool SessionAccountPort::didStartInteractiveSignIn() const { return auth_.didStartInteractiveSignIn(); }

void SessionAccountPort::signOutAndResetBackend() { auth_.signOutAndResetBackend(); }

// True only when a cloud account's check answers `needed`.
QCoro::Task<bool> SessionAccountPort::checkAgeVerification() {
  if (selfHosted()) co_return false;
  try {
    const PrivacyService::AgeGate gate = co_await privacy_.checkAgeVerification();
    co_return gate == PrivacyService::AgeGate::needed;
  } catch (...) {
    // An exception from the check gives the same answer as no gate, so callers need no handler.
    co_return false;
  }
}

}  // namespace mivo
