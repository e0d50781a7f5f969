// The data layer's log category, "Data"; any thread.
#pragma once

#include <QLoggingCategory>

namespace mivo {
Q_DECLARE_LOGGING_CATEGORY(lcData)
}
