// How the compact texts (SharedText, CompactText) hold their characters: a byte each when every
// one is ASCII, else as UTF-16. Pure; any thread.
#pragma once

#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mivo::held {

// Whether the text needs UTF-16 to be held (a unit beyond ASCII).
inline bool isWide(QStringView text) {
  const char16_t* units = text.utf16();
  return std::any_of(units, units + text.size(), [](char16_t unit) { return unit >= 0x80; });
}

// The bytes the text is held in.
inline std::size_t bytesOf(QStringView text, bool wide) {
  return static_cast<std::size_t>(text.size()) * (wide ? sizeof(char16_t) : 1);
}

// Writes the text's units to `out` (bytesOf bytes), as isWide said.
inline void write(QStringView text, bool wide, char* out) {
  const char16_t* units = text.utf16();
  if (wide) {
    std::memcpy(out, units, bytesOf(text, true));
  } else {
    std::transform(units, units + text.size(), out, [](char16_t unit) { return static_cast<char>(unit); });
  }
}

}  // namespace mivo::held
