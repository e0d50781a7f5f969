/*
 * Answers two questions about a text, stopping at the first deciding element; empty text is ASCII,
 * an empty list matches nothing.
 */
#include "Data/TextChecks.hpp"

#include <algorithm>

namespace mivo {

bool isASCII(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isOneOf(const QString& value, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return value == QLatin1String(word); });
}

}  // namespace mivo
