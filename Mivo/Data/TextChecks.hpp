// Small questions asked of a text by every area: whether it is ASCII, whether it is one of a few
// fixed words. Stateless; any thread.
#pragma once

#include <QString>
#include <initializer_list>

namespace mivo {

bool isASCII(const QString& text);
// `value` equals one of `words` exactly (Latin-1 texts, case counted).
bool isOneOf(const QString& value, std::initializer_list<const char*> words);

}  // namespace mivo
