// The cloud side of a migration's credential: the signed-in user's ID token from the shell's
// identity service, without a forced refresh. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace mivo {

class IdentityService;

// Throws MigrationHTTPError::unauthenticated when the service is not configured, has no
// current user or answers no token; the service's own failures are thrown unchanged.
QCoro::Task<QString> migrationCloudToken(IdentityService& identity);

}  // namespace mivo
