// The layout of a packed right-hand operand, shared by PackedMatrix::pack and the product kernels
// that read it, and the AVX2 kernel behind `multiply`.
//
// Threads: as `multiply`.
#pragma once

#include <cstddef>

#include "gemm_epilogue.hpp"

namespace mivo_embed::gemm {

// A tile of C is stored and read back once a block of the depth, so the deeper the block the fewer
// trips it makes; a block of A (96 × 512, 192 KiB) and a panel's block of B (32 KiB with 16
// columns) still stay in L2 beside it.
constexpr std::size_t kDepth = 512;        // rows of B per block
constexpr std::size_t kRowsPerBlock = 96;  // rows of A laid out at once (a multiple of every
                                           // kernel's tile height)

// B, `depth` rows by `columns` columns in `panels` panels as wide as the kernel's tile: depth
// blocks of kDepth rows one after another; inside each, its panels one after another, each row by
// row and zero past the last column.
struct Packed {
  const float* data;
  std::size_t depth, columns, panels;
};

// `multiply` on AVX2 with FMA, for B packed in panels of 16 columns: `scratch` holds
// kRowsPerBlock × kDepth floats, 32-byte aligned.
void multiply_avx2(const float* a, std::size_t lda, std::size_t rows, const Packed& b,
                   std::size_t panel_begin, std::size_t panel_end, float* c, std::size_t ldc,
                   const Epilogue& e, float* scratch);

}  // namespace mivo_embed::gemm
