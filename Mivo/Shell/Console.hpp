// Diagnostic lines on standard output, one line each, flushed at once. Any thread may call.
#pragma once

#include <QString>

namespace mivo {

void consoleLine(const QString& line);

}  // namespace mivo
