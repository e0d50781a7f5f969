/*
 * Relays the sign-in service's state and keeps no copy: both values are read on each call, so one
 * forwarded signal serves them both.
 */
#include "Settings/AccountSettings.hpp"

#include "Shell/AuthService.hpp"

namespace mivo {

AccountSettings::AccountSettings(AuthService& auth, QObject* parent) : QObject(parent), auth_(auth) {
  connect(&auth_, &AuthService::stateChanged, this, &AccountSettings::accountChanged);
}

bool AccountSettings::signedIn() const { return auth_.currentUser().has_value(); }

QString AccountSettings::email() const {
  // A signed-out session also gives an empty string.
  const auto& user = auth_.currentUser();
  return user && user->email ? *user->email : QString();
}

}  // namespace mivo
