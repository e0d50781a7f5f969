// Lengths and cuts in user-perceived characters (grapheme clusters), so that an emoji or a letter
// with its accents counts once and is never split. Pure; any thread.
#pragma once

#include <QString>

namespace mivo {

qsizetype userCharacterCount(const QString& text);

// The first `count` user-perceived characters: the whole text when it has fewer, empty for 0.
QString firstUserCharacters(const QString& text, qsizetype count);

}  // namespace mivo
