#include "Data/SharedText.hpp"

#include "Data/HeldUnits.hpp"

#include <cstdlib>

namespace mivo {

held::SharedBlock* held::SharedBlock::make(QStringView text) {
  // The one place a block is allocated; destroy() frees it, once the last text lets go of it.
  return held::makePlainBlock<SharedBlock>(text, "SharedText");
}

void held::SharedBlock::destroy(SharedBlock* block) noexcept {
  block->~SharedBlock();
  std::free(block);
}

}  // namespace mivo
