// How the compact texts (SharedText, CompactText) hold and allocate their characters: a byte each when every
// one is ASCII, else as UTF-16. Pure; any thread.
#pragma once

#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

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

// A new block (a header with `length` and `kWide`, the units after it) holding `text`, its count
// of references one; Block::destroy frees it. `kind` names the text in the too-long failure.
template <class Block>
Block* makePlainBlock(QStringView text, const char* kind) {
  const auto length = static_cast<std::size_t>(text.size());
  if (length >= Block::kWide) throw std::length_error(std::string(kind) + ": text too long");
  const bool wide = isWide(text);
  const std::size_t bytes = bytesOf(text, wide);
  void* memory = std::malloc(sizeof(Block) + std::max<std::size_t>(bytes, 1));
  if (!memory) throw std::bad_alloc();
  auto* block = new (memory) Block;
  block->length = static_cast<std::uint32_t>(length) | (wide ? Block::kWide : 0u);
  write(text, wide, reinterpret_cast<char*>(block + 1));
  return block;
}

}  // namespace mivo::held
