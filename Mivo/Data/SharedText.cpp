#include "Data/SharedText.hpp"

#include "Data/HeldUnits.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace mivo {

SharedText::Block* SharedText::Block::make(QStringView text) {
  const auto length = static_cast<std::size_t>(text.size());
  if (length >= kWide) throw std::length_error("SharedText: text too long");
  const bool wide = held::isWide(text);
  const std::size_t bytes = held::bytesOf(text, wide);
  // The one place a block is allocated; destroy() frees it, once the last text lets go of it.
  void* memory = std::malloc(sizeof(Block) + std::max<std::size_t>(bytes, 1));
  if (!memory) throw std::bad_alloc();
  auto* block = new (memory) Block;
  block->length = static_cast<std::uint32_t>(length) | (wide ? kWide : 0u);
  held::write(text, wide, reinterpret_cast<char*>(block + 1));
  return block;
}

void SharedText::Block::destroy(Block* block) noexcept {
  block->~Block();
  std::free(block);
}

}  // namespace mivo
