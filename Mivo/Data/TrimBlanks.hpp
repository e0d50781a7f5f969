// The text without the spaces and tabs at its two ends; other white space (line breaks,
// no-break spaces) stays. Any thread.
#pragma once

#include <QString>

namespace mivo {

QString trimBlanksAndTabs(const QString& text);

}  // namespace mivo
