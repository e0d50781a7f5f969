/*
 * Computes the encoder's products on one of three paths and applies scale, bias and GELU in the
 * same call. `pack` lays out B for the instruction set stored in the matrix, and `multiply` picks
 * the path from that same value, so a matrix must be packed before it is multiplied. The AVX-512
 * path cuts A into row blocks and the depth into slices, packs each slice of A into the caller's
 * scratch, and runs a 12 by 32 tile over it. Partial sums live in C between slices, so the
 * epilogue waits for the last one.
 */
#include "packed_gemm.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "avx512_math.hpp"
#include "gemm_kernels.hpp"

namespace mivo_embed {

Isa best_isa() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // processor is queried a single time.
  static const Isa isa = [] {
    __builtin_cpu_init();
    // All four subsets must be present; a processor with only some of them falls through to the
    // AVX2 test below.
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    if (avx512) return Isa::kAvx512;
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return avx2 ? Isa::kAvx2 : Isa::kPortable;
  }();
  return isa;
}

struct GemmAccess {
  static const float* packed(const PackedMatrix& b) { return b.packed_.get(); }
  static const float* source(const PackedMatrix& b) { return b.source_; }
  static std::size_t ld(const PackedMatrix& b) { return b.ld_; }
  static bool transposed(const PackedMatrix& b) { return b.transposed_; }
};

namespace {

using gemm::kDepth;
using gemm::kRowsPerBlock;
constexpr std::size_t kPanel = 32;          // columns of the AVX-512 kernel's tile
constexpr std::size_t kRowsPerKernel = 12;  // and its rows
// pack_rows writes whole 12-row panels, so this divisibility keeps the rounded-up last panel
// inside the kRowsPerBlock by kDepth scratch buffer.
static_assert(kRowsPerBlock % kRowsPerKernel == 0);

float gelu(float x) { return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f)); }

void multiply_portable(const float* a, std::size_t lda, std::size_t rows, const PackedMatrix& b,
                       std::size_t col_begin, std::size_t col_end, float* c, std::size_t ldc,
                       const Epilogue& e) {
  const float* src = GemmAccess::source(b);
  const bool t = GemmAccess::transposed(b);
  const std::size_t ld = GemmAccess::ld(b);
  // Beta is 0, so old values in C are not used. Column col_begin of B starts at col_begin * ld
  // when B is transposed and at col_begin otherwise.
  cblas_sgemm(CblasRowMajor, CblasNoTrans, t ? CblasTrans : CblasNoTrans, static_cast<int>(rows),
              static_cast<int>(col_end - col_begin), static_cast<int>(b.rows()), e.alpha, a,
              static_cast<int>(lda), t ? src + col_begin * ld : src + col_begin, static_cast<int>(ld), 0.0f,
              c + col_begin, static_cast<int>(ldc));
  if (e.bias == nullptr && !e.gelu) return;
  for (std::size_t r = 0; r < rows; ++r) {
    float* row = c + r * ldc;
    for (std::size_t col = col_begin; col < col_end; ++col) {
      if (e.bias != nullptr) row[col] += e.bias[col];
      if (e.gelu) row[col] = gelu(row[col]);
    }
  }
}

// Copies rows [0, rows) of A's columns [0, depth) into panels of kRowsPerKernel rows, each laid
// out column by column; rows past the end are zero.
MIVO_AVX512 void pack_rows(const float* a, std::size_t lda, std::size_t rows, std::size_t depth, float* out) {
  for (std::size_t r0 = 0; r0 < rows; r0 += kRowsPerKernel) {
    const std::size_t n = std::min(kRowsPerKernel, rows - r0);
    const float* src[kRowsPerKernel];
    // Row pointers past the end are clamped to the last valid row, so no address outside A is
    // formed; their values are replaced by zero below.
    for (std::size_t i = 0; i < kRowsPerKernel; ++i) src[i] = a + (r0 + std::min(i, n - 1)) * lda;
    for (std::size_t k = 0; k < depth; ++k) {
#pragma GCC unroll 12
      for (std::size_t i = 0; i < kRowsPerKernel; ++i) out[k * kRowsPerKernel + i] = i < n ? src[i][k] : 0.0f;
    }
    out += depth * kRowsPerKernel;
  }
}

struct Tile {
  float* c;
  std::size_t ldc;
  std::size_t rows;   // valid rows, at most kRowsPerKernel
  __mmask16 mask[2];  // valid columns of each half
  bool first, last;   // first and last block of the depth
  const float* bias;  // at the tile's first column, or null
};

// C tile (kRowsPerKernel × 32) += A panel · B panel over `depth`; on the last block also applies
// the epilogue.
MIVO_AVX512 void kernel(std::size_t depth, const float* ap, const float* bp, const Tile& t,
                        const Epilogue& e) {
  __m512 acc[kRowsPerKernel][2];
#pragma GCC unroll 12
  for (std::size_t i = 0; i < kRowsPerKernel; ++i) {
    // The first depth slice starts from zero, which makes the product overwrite C; later slices
    // pick up the partial sums stored there. Rows beyond t.rows are not read, as they may lie
    // outside C.
    if (!t.first && i < t.rows) {
      acc[i][0] = _mm512_maskz_loadu_ps(t.mask[0], t.c + i * t.ldc);
      acc[i][1] = _mm512_maskz_loadu_ps(t.mask[1], t.c + i * t.ldc + 16);
    } else {
      acc[i][0] = _mm512_setzero_ps();
      acc[i][1] = _mm512_setzero_ps();
    }
  }
  for (std::size_t k = 0; k < depth; ++k) {
    // The aligned loads hold because the buffer starts on a 64-byte boundary and each panel row is
    // 32 floats, or 128 bytes.
    const __m512 b0 = _mm512_load_ps(bp);
    const __m512 b1 = _mm512_load_ps(bp + 16);
#pragma GCC unroll 12
    for (std::size_t i = 0; i < kRowsPerKernel; ++i) {
      const __m512 av = _mm512_set1_ps(ap[i]);
      acc[i][0] = _mm512_fmadd_ps(av, b0, acc[i][0]);
      acc[i][1] = _mm512_fmadd_ps(av, b1, acc[i][1]);
    }
    ap += kRowsPerKernel;
    bp += kPanel;
  }
  // Alpha, bias and GELU must see the complete sum, so they run once, after the last slice; GELU
  // of a partial sum would give a different result.
  if (t.last) {
    const __m512 alpha = _mm512_set1_ps(e.alpha);
    const __m512 bias0 = t.bias ? _mm512_maskz_loadu_ps(t.mask[0], t.bias) : _mm512_setzero_ps();
    const __m512 bias1 = t.bias ? _mm512_maskz_loadu_ps(t.mask[1], t.bias + 16) : _mm512_setzero_ps();
#pragma GCC unroll 12
    for (std::size_t i = 0; i < kRowsPerKernel; ++i) {
      acc[i][0] = _mm512_fmadd_ps(acc[i][0], alpha, bias0);
      acc[i][1] = _mm512_fmadd_ps(acc[i][1], alpha, bias1);
      if (e.gelu) {
        acc[i][0] = avx512::gelu(acc[i][0]);
        acc[i][1] = avx512::gelu(acc[i][1]);
      }
    }
  }
#pragma GCC unroll 12
  for (std::size_t i = 0; i < kRowsPerKernel; ++i) {
    if (i < t.rows) {
      _mm512_mask_storeu_ps(t.c + i * t.ldc, t.mask[0], acc[i][0]);
      _mm512_mask_storeu_ps(t.c + i * t.ldc + 16, t.mask[1], acc[i][1]);
    }
  }
}

// Mask of the first n of 16 lanes: 5 gives 0x1F, and 16 or more gives 0xFFFF. The test comes first
// because n can reach 32, where shifting a 32-bit 1 is undefined.
__mmask16 first_columns(std::size_t n) {
  return n >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << n) - 1u);
}

MIVO_AVX512 void multiply_avx512(const float* a, std::size_t lda, std::size_t rows, const PackedMatrix& b,
                                 std::size_t panel_begin, std::size_t panel_end, float* c, std::size_t ldc,
                                 const Epilogue& e, GemmScratch& scratch) {
  float* block = scratch.data();
  const float* packed = GemmAccess::packed(b);
  const std::size_t depth = b.rows(), n = b.columns(), width = b.panels() * kPanel;
  for (std::size_t r0 = 0; r0 < rows; r0 += kRowsPerBlock) {
    const std::size_t block_rows = std::min(kRowsPerBlock, rows - r0);
    for (std::size_t k0 = 0; k0 < depth; k0 += kDepth) {
      const std::size_t kc = std::min(kDepth, depth - k0);
      pack_rows(a + r0 * lda + k0, lda, block_rows, kc, block);
      for (std::size_t p = panel_begin; p < panel_end; ++p) {
        // The slices before k0 hold k0 rows of the full padded width, and inside this slice each
        // panel takes kc * 32 floats. `pack` must write in the same order.
        const float* bp = packed + k0 * width + p * kc * kPanel;
        const std::size_t col = p * kPanel, cols = std::min(kPanel, n - col);
        Tile t{};
        t.ldc = ldc;
        t.mask[0] = first_columns(cols);
        // With 40 columns the second panel has 8, giving masks 0x00FF and 0; the comparison keeps
        // the unsigned subtraction from wrapping.
        t.mask[1] = first_columns(cols > 16 ? cols - 16 : 0);
        t.first = k0 == 0;
        t.last = k0 + kc == depth;
        t.bias = e.bias ? e.bias + col : nullptr;
        for (std::size_t i = 0; i < block_rows; i += kRowsPerKernel) {
          t.c = c + (r0 + i) * ldc + col;
          t.rows = std::min(kRowsPerKernel, block_rows - i);
          // Panels of the packed block are 12 * kc floats apart, so row i, a multiple of 12,
          // starts at i * kc.
          kernel(kc, block + i * kc, bp, t, e);
        }
      }
    }
  }
}

float* aligned_floats(std::size_t count) {
  // aligned_alloc wants a size that is a multiple of the alignment: 100 floats are 400 bytes and
  // round up to 448.
  auto* memory = static_cast<float*>(std::aligned_alloc(64, (count * sizeof(float) + 63) / 64 * 64));
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void free_floats(float* p) { std::free(p); }

}  // namespace

GemmScratch::GemmScratch() : buffer_(aligned_floats(kRowsPerBlock * kDepth), free_floats) {}

void PackedMatrix::pack(const float* data, std::size_t k, std::size_t n, std::size_t ld, bool transposed) {
  if (k == 0 || n == 0) throw std::invalid_argument("matrix product operand is empty");
  k_ = k;
  n_ = n;
  source_ = data;
  ld_ = ld;
  transposed_ = transposed;
  if (isa_ == Isa::kPortable) return;
  const std::size_t panel = panel_width();
  const std::size_t width = panels() * panel;
  // Repacking a matrix that fits keeps the buffer, and every float in the used range is written
  // again below.
  if (capacity_ < k * width) {
    packed_ = {aligned_floats(k * width), free_floats};
    capacity_ = k * width;
  }
  // Depth blocks one after another; inside each, its panels one after another, each row by row.
  float* out = packed_.get();
  // Each source row (or column, when transposed) is read in order.
  for (std::size_t k0 = 0; k0 < k; k0 += kDepth) {
    const std::size_t kc = std::min(kDepth, k - k0);
    for (std::size_t col0 = 0; col0 < width; col0 += panel, out += kc * panel) {
      const std::size_t cols = std::min(panel, n - col0);
      // A partly filled last panel is zeroed first, so the kernels multiply padding by zero
      // instead of leftovers from an earlier pack.
      if (cols < panel) std::fill_n(out, kc * panel, 0.0f);
      if (transposed) {
        for (std::size_t j = 0; j < cols; ++j) {
          const float* src = data + (col0 + j) * ld + k0;
          for (std::size_t r = 0; r < kc; ++r) out[r * panel + j] = src[r];
        }
      } else {
        for (std::size_t r = 0; r < kc; ++r) std::copy_n(data + (k0 + r) * ld + col0, cols, out + r * panel);
      }
    }
  }
}

void multiply(const float* a, std::size_t lda, std::size_t rows, const PackedMatrix& b,
              std::size_t panel_begin, std::size_t panel_end, float* c, std::size_t ldc,
              const Epilogue& epilogue, GemmScratch& scratch) {
  panel_end = std::min(panel_end, b.panels());
  if (rows == 0 || panel_begin >= panel_end) return;
  switch (b.isa()) {
    case Isa::kAvx512:
      multiply_avx512(a, lda, rows, b, panel_begin, panel_end, c, ldc, epilogue, scratch);
      return;
    case Isa::kAvx2:
      gemm::multiply_avx2(a, lda, rows, {GemmAccess::packed(b), b.rows(), b.columns(), b.panels()},
                          panel_begin, panel_end, c, ldc, epilogue, scratch.data());
      return;
    case Isa::kPortable:
      // Panels become columns here: with 40 columns and 32 per panel, panel 1 means columns 32 to
      // 40, not 64.
      multiply_portable(a, lda, rows, b, panel_begin * b.panel_width(),
                        std::min(b.columns(), panel_end * b.panel_width()), c, ldc, epilogue);
      return;
  }
}

}  // namespace mivo_embed
