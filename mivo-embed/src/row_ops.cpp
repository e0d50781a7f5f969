/*
 * Replaces rows of floats in place with their softmax or their layer norm, with one version for
 * each instruction set and a switch that picks it from the caller's `isa`. The vector versions
 * walk a row in full vectors and handle the remainder with a lane mask, so nothing past the row's
 * end is read or written. Padded lanes still hold values during the arithmetic, so they are kept
 * from changing any maximum or sum. The caller must pass an instruction set this processor runs.
 */
#include "row_ops.hpp"

#include <algorithm>
#include <cmath>

#include "avx2_math.hpp"
#include "avx512_math.hpp"

namespace mivo_embed {
namespace {

// Needs n below 16, which the remainder of a division by 16 meets: 3 gives 0b111, and 0 gives an
// empty mask.
__mmask16 tail_mask(std::size_t n) { return static_cast<__mmask16>((1u << n) - 1u); }

MIVO_AVX512 void softmax_avx512(float* row, std::size_t n) {
  const std::size_t full = n / 16 * 16;
  const __mmask16 tail = tail_mask(n - full);
  __m512 top = _mm512_set1_ps(-INFINITY);
  for (std::size_t c = 0; c < full; c += 16) top = _mm512_max_ps(top, _mm512_loadu_ps(row + c));
  // With an empty tail the mask leaves `top` as it was and the load touches no memory, so a row of
  // full vectors needs no branch.
  top = _mm512_mask_max_ps(top, tail, top, _mm512_maskz_loadu_ps(tail, row + full));
  const __m512 peak = _mm512_set1_ps(_mm512_reduce_max_ps(top));
  __m512 sum = _mm512_setzero_ps();
  for (std::size_t c = 0; c < full; c += 16) {
    // Subtracting the peak leaves the softmax mathematically unchanged but makes the largest
    // exponent 0, so exp cannot overflow and the sum is at least about 1.
    const __m512 e = avx512::exp(_mm512_sub_ps(_mm512_loadu_ps(row + c), peak));
    _mm512_storeu_ps(row + c, e);
    sum = _mm512_add_ps(sum, e);
  }
  if (tail != 0) {
    const __m512 e = avx512::exp(_mm512_sub_ps(_mm512_maskz_loadu_ps(tail, row + full), peak));
    _mm512_mask_storeu_ps(row + full, tail, e);
    // Padded lanes hold exp(0 - peak), which for a peak of -5 is about 148 each, so the masked add
    // leaves them out.
    sum = _mm512_mask_add_ps(sum, tail, sum, e);
  }
  const __m512 scale = _mm512_set1_ps(1.0f / _mm512_reduce_add_ps(sum));
  for (std::size_t c = 0; c < full; c += 16)
    _mm512_storeu_ps(row + c, _mm512_mul_ps(_mm512_loadu_ps(row + c), scale));
  if (tail != 0)
    _mm512_mask_storeu_ps(row + full, tail, _mm512_mul_ps(_mm512_maskz_loadu_ps(tail, row + full), scale));
}

MIVO_AVX2 void softmax_avx2(float* row, std::size_t n) {
  const std::size_t full = n / 8 * 8;
  const __m256i tail = avx2::first_lanes(static_cast<int>(n - full));
  const __m256 lowest = _mm256_set1_ps(-INFINITY);
  __m256 top = lowest;
  for (std::size_t c = 0; c < full; c += 8) top = _mm256_max_ps(top, _mm256_loadu_ps(row + c));
  // maskload fills unused lanes with 0, which would win over a row of negative values; the blend
  // puts negative infinity there instead.
  if (full < n)
    top = _mm256_max_ps(
        top, _mm256_blendv_ps(lowest, _mm256_maskload_ps(row + full, tail), _mm256_castsi256_ps(tail)));
  const __m256 peak = _mm256_set1_ps(avx2::max(top));
  __m256 sum = _mm256_setzero_ps();
  for (std::size_t c = 0; c < full; c += 8) {
    const __m256 e = avx2::exp(_mm256_sub_ps(_mm256_loadu_ps(row + c), peak));
    _mm256_storeu_ps(row + c, e);
    sum = _mm256_add_ps(sum, e);
  }
  if (full < n) {
    // The AND clears the lanes past the end, as their exp(-peak) would otherwise enter the plain
    // add below.
    const __m256 e = _mm256_and_ps(avx2::exp(_mm256_sub_ps(_mm256_maskload_ps(row + full, tail), peak)),
                                   _mm256_castsi256_ps(tail));
    _mm256_maskstore_ps(row + full, tail, e);
    sum = _mm256_add_ps(sum, e);
  }
  const __m256 scale = _mm256_set1_ps(1.0f / avx2::sum(sum));
  for (std::size_t c = 0; c < full; c += 8)
    _mm256_storeu_ps(row + c, _mm256_mul_ps(_mm256_loadu_ps(row + c), scale));
  if (full < n)
    _mm256_maskstore_ps(row + full, tail, _mm256_mul_ps(_mm256_maskload_ps(row + full, tail), scale));
}

void softmax_portable(float* row, std::size_t n) {
  // The row needs at least one value, as the iterator is dereferenced at once.
  const float top = *std::max_element(row, row + n);
  float sum = 0;
  for (std::size_t c = 0; c < n; ++c) {
    row[c] = std::exp(row[c] - top);
    sum += row[c];
  }
  for (std::size_t c = 0; c < n; ++c) row[c] /= sum;
}

MIVO_AVX512 void layer_norm_avx512(float* x, const float* residual, std::size_t n, const float* weight,
                                   const float* bias, float eps) {
  const std::size_t full = n / 16 * 16;
  const __mmask16 tail = tail_mask(n - full);
  __m512 sum = _mm512_setzero_ps();
  for (std::size_t c = 0; c < n; c += 16) {
    const __mmask16 m = c < full ? static_cast<__mmask16>(0xFFFF) : tail;
    __m512 v = _mm512_maskz_loadu_ps(m, x + c);
    if (residual != nullptr) {
      v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(m, residual + c));
      // The sum with the residual is stored back because the two later passes read x again.
      _mm512_mask_storeu_ps(x + c, m, v);
    }
    sum = _mm512_add_ps(sum, v);
  }
  const float mean = _mm512_reduce_add_ps(sum) / static_cast<float>(n);
  const __m512 mu = _mm512_set1_ps(mean);
  __m512 squares = _mm512_setzero_ps();
  for (std::size_t c = 0; c < n; c += 16) {
    const __mmask16 m = c < full ? static_cast<__mmask16>(0xFFFF) : tail;
    // The zeroing subtraction matters: a padded lane would otherwise hold -mu and add mu squared
    // to the variance.
    const __m512 d = _mm512_maskz_sub_ps(m, _mm512_maskz_loadu_ps(m, x + c), mu);
    squares = _mm512_fmadd_ps(d, d, squares);
  }
  const float variance = _mm512_reduce_add_ps(squares) / static_cast<float>(n);
  // eps sits under the root, so with a positive eps a row of equal values, whose variance is 0,
  // does not divide by zero.
  const __m512 inv = _mm512_set1_ps(1.0f / std::sqrt(variance + eps));
  for (std::size_t c = 0; c < n; c += 16) {
    const __mmask16 m = c < full ? static_cast<__mmask16>(0xFFFF) : tail;
    const __m512 d = _mm512_mul_ps(_mm512_sub_ps(_mm512_maskz_loadu_ps(m, x + c), mu), inv);
    const __m512 y =
        _mm512_fmadd_ps(d, _mm512_maskz_loadu_ps(m, weight + c), _mm512_maskz_loadu_ps(m, bias + c));
    _mm512_mask_storeu_ps(x + c, m, y);
  }
}

// Lanes past the row's end load as zero and are never stored.
MIVO_AVX2 void layer_norm_avx2(float* x, const float* residual, std::size_t n, const float* weight,
                               const float* bias, float eps) {
  const __m256i all = _mm256_set1_epi32(-1);
  const __m256i tail = avx2::first_lanes(static_cast<int>(n % 8));
  __m256 sum = _mm256_setzero_ps();
  for (std::size_t c = 0; c < n; c += 8) {
    // For n = 20 the steps at 0 and 8 use all lanes and the step at 16 uses 4; when n is a
    // multiple of 8 the empty tail mask is never chosen.
    const __m256i m = c + 8 <= n ? all : tail;
    __m256 v = _mm256_maskload_ps(x + c, m);
    if (residual != nullptr) {
      v = _mm256_add_ps(v, _mm256_maskload_ps(residual + c, m));
      _mm256_maskstore_ps(x + c, m, v);
    }
    sum = _mm256_add_ps(sum, v);
  }
  const float mean = avx2::sum(sum) / static_cast<float>(n);
  const __m256 mu = _mm256_set1_ps(mean);
  __m256 squares = _mm256_setzero_ps();
  for (std::size_t c = 0; c < n; c += 8) {
    const __m256i m = c + 8 <= n ? all : tail;
    const __m256 d = _mm256_and_ps(_mm256_sub_ps(_mm256_maskload_ps(x + c, m), mu), _mm256_castsi256_ps(m));
    squares = _mm256_fmadd_ps(d, d, squares);
  }
  const float variance = avx2::sum(squares) / static_cast<float>(n);
  const __m256 inv = _mm256_set1_ps(1.0f / std::sqrt(variance + eps));
  for (std::size_t c = 0; c < n; c += 8) {
    const __m256i m = c + 8 <= n ? all : tail;
    const __m256 d = _mm256_mul_ps(_mm256_sub_ps(_mm256_maskload_ps(x + c, m), mu), inv);
    const __m256 y = _mm256_fmadd_ps(d, _mm256_maskload_ps(weight + c, m), _mm256_maskload_ps(bias + c, m));
    _mm256_maskstore_ps(x + c, m, y);
  }
}

void layer_norm_portable(float* x, const float* residual, std::size_t n, const float* weight,
                         const float* bias, float eps) {
  // Accumulates in double, then rounds to float before weight and bias. The values 1 and 3 give
  // mean 2 and variance 1, so about -1 and 1 are then scaled and shifted.
  double sum = 0;
  for (std::size_t c = 0; c < n; ++c) {
    if (residual != nullptr) x[c] += residual[c];
    sum += x[c];
  }
  const double mean = sum / static_cast<double>(n);
  double var = 0;
  for (std::size_t c = 0; c < n; ++c) var += (x[c] - mean) * (x[c] - mean);
  var /= static_cast<double>(n);
  const double inv = 1.0 / std::sqrt(var + static_cast<double>(eps));
  for (std::size_t c = 0; c < n; ++c) x[c] = static_cast<float>((x[c] - mean) * inv) * weight[c] + bias[c];
}

}  // namespace

void softmax_rows(float* x, std::size_t rows, std::size_t width, std::size_t ld, Isa isa) {
  for (std::size_t r = 0; r < rows; ++r) {
    // Rows are `ld` floats apart, and those between `width` and `ld` are not touched.
    switch (isa) {
      case Isa::kAvx512:
        softmax_avx512(x + r * ld, width);
        break;
      case Isa::kAvx2:
        softmax_avx2(x + r * ld, width);
        break;
      case Isa::kPortable:
        softmax_portable(x + r * ld, width);
        break;
    }
  }
}

void add_layer_norm(float* x, const float* residual, std::size_t width, const float* weight,
                    const float* bias, float eps, Isa isa) {
  switch (isa) {
    case Isa::kAvx512:
      layer_norm_avx512(x, residual, width, weight, bias, eps);
      return;
    case Isa::kAvx2:
      layer_norm_avx2(x, residual, width, weight, bias, eps);
      return;
    case Isa::kPortable:
      layer_norm_portable(x, residual, width, weight, bias, eps);
      return;
  }
}

}  // namespace mivo_embed
