// The "SelfHost" log category (defined with the self-host secret store).
#pragma once

#include <QLoggingCategory>

namespace mivo {
Q_DECLARE_LOGGING_CATEGORY(lcSelfHost)
}
