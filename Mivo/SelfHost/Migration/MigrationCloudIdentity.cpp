/*
 * Checks configuration and current user before the awaited token request and the answer after it,
 * so a caller receives a non-empty token or an exception.
 */
#include "SelfHost/Migration/MigrationCloudIdentity.hpp"

#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "Shell/IdentityService.hpp"

namespace mivo {

QCoro::Task<QString> migrationCloudToken(IdentityService& identity) {
  if (!identity.isConfigured() || !identity.currentUser()) throw MigrationHTTPError::unauthenticated();
  QString token = co_await identity.idToken(false);
  if (token.isEmpty()) throw MigrationHTTPError::unauthenticated();
  co_return token;
}

}  // namespace mivo
