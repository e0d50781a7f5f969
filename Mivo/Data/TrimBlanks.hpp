// Blanks as a line's text holds them: the space and the tab, and the text without them at its two
// ends; other white space (line breaks, no-break spaces) stays. Any thread.
#pragma once

#include <QString>

namespace mivo {

inline bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }
QString trimBlanksAndTabs(const QString& text);

}  // namespace mivo
