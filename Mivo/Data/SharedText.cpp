#include "Data/SharedText.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace mivo {

SharedText::Block* SharedText::Block::make(QStringView text) {
  const auto length = static_cast<std::size_t>(text.size());
  if (length >= kWide) throw std::length_error("SharedText: text too long");
  const char16_t* units = text.utf16();
  const bool wide = std::any_of(units, units + length, [](char16_t unit) { return unit >= 0x80; });
  const std::size_t bytes = wide ? length * sizeof(char16_t) : length;
  // The one place a block is allocated; destroy() frees it, once the last text lets go of it.
  void* memory = std::malloc(sizeof(Block) + std::max<std::size_t>(bytes, 1));
  if (!memory) throw std::bad_alloc();
  auto* block = new (memory) Block;
  block->length = static_cast<std::uint32_t>(length) | (wide ? kWide : 0u);
  auto* out = reinterpret_cast<char*>(block + 1);
  if (wide) {
    std::memcpy(out, units, bytes);
  } else {
    std::transform(units, units + length, out, [](char16_t unit) { return static_cast<char>(unit); });
  }
  return block;
}

void SharedText::Block::destroy(Block* block) noexcept {
  block->~Block();
  std::free(block);
}

}  // namespace mivo
