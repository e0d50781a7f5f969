#include <algorithm>

#include "avx2_math.hpp"
#include "gemm_kernels.hpp"

namespace mivo_embed::gemm {
namespace {

constexpr std::size_t kRows = 6;      // rows of C one kernel call produces
constexpr std::size_t kColumns = 16;  // and its columns: one panel, two vectors

static_assert(kRowsPerBlock % kRows == 0);

// Copies rows [0, rows) of A's columns [0, depth) into slivers of kRows rows, each laid out
// column by column; rows past the end are zero. Four columns at a time go through a transpose.
MIVO_AVX2 void pack_rows(const float* a, std::size_t lda, std::size_t rows, std::size_t depth, float* out) {
  for (std::size_t r0 = 0; r0 < rows; r0 += kRows) {
    const std::size_t n = std::min(kRows, rows - r0);
    const float* src[kRows];
    for (std::size_t i = 0; i < kRows; ++i) src[i] = a + (r0 + std::min(i, n - 1)) * lda;
    std::size_t k = 0;
    if (n == kRows) {
      for (; k + 4 <= depth; k += 4, out += 4 * kRows) {
        __m128 r0123[4] = {_mm_loadu_ps(src[0] + k), _mm_loadu_ps(src[1] + k), _mm_loadu_ps(src[2] + k),
                           _mm_loadu_ps(src[3] + k)};
        _MM_TRANSPOSE4_PS(r0123[0], r0123[1], r0123[2], r0123[3]);
        const __m128 r4 = _mm_loadu_ps(src[4] + k), r5 = _mm_loadu_ps(src[5] + k);
        const __m128 low = _mm_unpacklo_ps(r4, r5), high = _mm_unpackhi_ps(r4, r5);
        _mm_storeu_ps(out, r0123[0]);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 4), low);
        _mm_storeu_ps(out + 6, r0123[1]);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 10), low);
        _mm_storeu_ps(out + 12, r0123[2]);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 16), high);
        _mm_storeu_ps(out + 18, r0123[3]);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 22), high);
      }
    }
    for (; k < depth; ++k, out += kRows)
      for (std::size_t i = 0; i < kRows; ++i) out[i] = i < n ? src[i][k] : 0.0f;
  }
}

struct Tile {
  float* c;
  std::size_t ldc;
  bool first, last;   // first and last block of the depth
  const float* bias;  // kColumns values at the tile's first column, or null
};

// The C tile (kRows × kColumns) = (first block) or += A sliver · B panel block over `depth`; on the
// last block also applies the epilogue, while the tile is still in registers.
MIVO_AVX2 void kernel(std::size_t depth, const float* ap, const float* bp, const Tile& t, const Epilogue& e) {
  __m256 acc[kRows][2];
  for (std::size_t i = 0; i < kRows; ++i) {
    acc[i][0] = t.first ? _mm256_setzero_ps() : _mm256_loadu_ps(t.c + i * t.ldc);
    acc[i][1] = t.first ? _mm256_setzero_ps() : _mm256_loadu_ps(t.c + i * t.ldc + 8);
  }
#pragma clang loop unroll_count(4)
  for (std::size_t k = 0; k < depth; ++k) {
    const __m256 b0 = _mm256_load_ps(bp);
    const __m256 b1 = _mm256_load_ps(bp + 8);
    for (std::size_t i = 0; i < kRows; ++i) {
      const __m256 av = _mm256_broadcast_ss(ap + i);
      acc[i][0] = _mm256_fmadd_ps(av, b0, acc[i][0]);
      acc[i][1] = _mm256_fmadd_ps(av, b1, acc[i][1]);
    }
    ap += kRows;
    bp += kColumns;
  }
  if (t.last) {
    const __m256 alpha = _mm256_set1_ps(e.alpha);
    const __m256 bias0 = t.bias ? _mm256_loadu_ps(t.bias) : _mm256_setzero_ps();
    const __m256 bias1 = t.bias ? _mm256_loadu_ps(t.bias + 8) : _mm256_setzero_ps();
    for (auto& row : acc) {
      row[0] = _mm256_fmadd_ps(row[0], alpha, bias0);
      row[1] = _mm256_fmadd_ps(row[1], alpha, bias1);
      if (e.gelu) {
        row[0] = avx2::gelu(row[0]);
        row[1] = avx2::gelu(row[1]);
      }
    }
  }
  for (std::size_t i = 0; i < kRows; ++i) {
    _mm256_storeu_ps(t.c + i * t.ldc, acc[i][0]);
    _mm256_storeu_ps(t.c + i * t.ldc + 8, acc[i][1]);
  }
}

// A tile at C's bottom or right edge: the kernel works on a full tile copied out of C and back.
MIVO_AVX2 void edge_kernel(std::size_t depth, const float* ap, const float* bp, Tile t, std::size_t rows,
                           std::size_t cols, const Epilogue& e) {
  alignas(32) float tile[kRows * kColumns] = {};
  alignas(32) float bias[kColumns] = {};
  if (!t.first)
    for (std::size_t i = 0; i < rows; ++i) std::copy_n(t.c + i * t.ldc, cols, tile + i * kColumns);
  if (t.bias != nullptr) {
    std::copy_n(t.bias, cols, bias);
    t.bias = bias;
  }
  float* c = t.c;
  t.c = tile;
  const std::size_t ldc = t.ldc;
  t.ldc = kColumns;
  kernel(depth, ap, bp, t, e);
  for (std::size_t i = 0; i < rows; ++i) std::copy_n(tile + i * kColumns, cols, c + i * ldc);
}

}  // namespace

void multiply_avx2(const float* a, std::size_t lda, std::size_t rows, const Packed& b,
                   std::size_t panel_begin, std::size_t panel_end, float* c, std::size_t ldc,
                   const Epilogue& e, float* scratch) {
  const std::size_t width = b.panels * kColumns;
  for (std::size_t r0 = 0; r0 < rows; r0 += kRowsPerBlock) {
    const std::size_t block_rows = std::min(kRowsPerBlock, rows - r0);
    for (std::size_t k0 = 0; k0 < b.depth; k0 += kDepth) {
      const std::size_t kc = std::min(kDepth, b.depth - k0);
      pack_rows(a + r0 * lda + k0, lda, block_rows, kc, scratch);
      for (std::size_t p = panel_begin; p < panel_end; ++p) {
        const float* bp = b.data + k0 * width + p * kc * kColumns;
        const std::size_t col = p * kColumns, cols = std::min(kColumns, b.columns - col);
        Tile t{};
        t.ldc = ldc;
        t.first = k0 == 0;
        t.last = k0 + kc == b.depth;
        t.bias = e.bias ? e.bias + col : nullptr;
        for (std::size_t i = 0; i < block_rows; i += kRows) {
          t.c = c + (r0 + i) * ldc + col;
          const std::size_t tile_rows = std::min(kRows, block_rows - i);
          if (tile_rows == kRows && cols == kColumns)
            kernel(kc, scratch + i * kc, bp, t, e);
          else
            edge_kernel(kc, scratch + i * kc, bp, t, tile_rows, cols, e);
        }
      }
    }
  }
}

}  // namespace mivo_embed::gemm
