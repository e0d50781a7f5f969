/*
 * Defines the logging categories under the shared "app.mivo." prefix, and a helper that puts this
 * prefix before a given name.
 */
#include "Shell/AppLog.hpp"

namespace mivo::AppLog {

QByteArray categoryName(const char* category) { return QByteArrayLiteral("app.mivo.") + category; }

Q_LOGGING_CATEGORY(data, "app.mivo.Data")
Q_LOGGING_CATEGORY(localAI, "app.mivo.LocalAI")
Q_LOGGING_CATEGORY(notifications, "app.mivo.Notifications")
Q_LOGGING_CATEGORY(selfHost, "app.mivo.SelfHost")
Q_LOGGING_CATEGORY(shell, "app.mivo.App")

}  // namespace mivo::AppLog
