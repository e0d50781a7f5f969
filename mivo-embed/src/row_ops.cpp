#include "row_ops.hpp"

#include <algorithm>
#include <cmath>

#include "avx512_math.hpp"

namespace mivo_embed {
namespace {

__mmask16 tail_mask(std::size_t n) { return static_cast<__mmask16>((1u << n) - 1u); }

MIVO_AVX512 void softmax_avx512(float* row, std::size_t n) {
  const std::size_t full = n / 16 * 16;
  const __mmask16 tail = tail_mask(n - full);
  __m512 top = _mm512_set1_ps(-INFINITY);
  for (std::size_t c = 0; c < full; c += 16) top = _mm512_max_ps(top, _mm512_loadu_ps(row + c));
  top = _mm512_mask_max_ps(top, tail, top, _mm512_maskz_loadu_ps(tail, row + full));
  const __m512 peak = _mm512_set1_ps(_mm512_reduce_max_ps(top));
  __m512 sum = _mm512_setzero_ps();
  for (std::size_t c = 0; c < full; c += 16) {
    const __m512 e = avx512::exp(_mm512_sub_ps(_mm512_loadu_ps(row + c), peak));
    _mm512_storeu_ps(row + c, e);
    sum = _mm512_add_ps(sum, e);
  }
  if (tail != 0) {
    const __m512 e = avx512::exp(_mm512_sub_ps(_mm512_maskz_loadu_ps(tail, row + full), peak));
    _mm512_mask_storeu_ps(row + full, tail, e);
    sum = _mm512_mask_add_ps(sum, tail, sum, e);
  }
  const __m512 scale = _mm512_set1_ps(1.0f / _mm512_reduce_add_ps(sum));
  for (std::size_t c = 0; c < full; c += 16)
    _mm512_storeu_ps(row + c, _mm512_mul_ps(_mm512_loadu_ps(row + c), scale));
  if (tail != 0)
    _mm512_mask_storeu_ps(row + full, tail, _mm512_mul_ps(_mm512_maskz_loadu_ps(tail, row + full), scale));
}

void softmax_portable(float* row, std::size_t n) {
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
      _mm512_mask_storeu_ps(x + c, m, v);
    }
    sum = _mm512_add_ps(sum, v);
  }
  const float mean = _mm512_reduce_add_ps(sum) / static_cast<float>(n);
  const __m512 mu = _mm512_set1_ps(mean);
  __m512 squares = _mm512_setzero_ps();
  for (std::size_t c = 0; c < n; c += 16) {
    const __mmask16 m = c < full ? static_cast<__mmask16>(0xFFFF) : tail;
    const __m512 d = _mm512_maskz_sub_ps(m, _mm512_maskz_loadu_ps(m, x + c), mu);
    squares = _mm512_fmadd_ps(d, d, squares);
  }
  const float variance = _mm512_reduce_add_ps(squares) / static_cast<float>(n);
  const __m512 inv = _mm512_set1_ps(1.0f / std::sqrt(variance + eps));
  for (std::size_t c = 0; c < n; c += 16) {
    const __mmask16 m = c < full ? static_cast<__mmask16>(0xFFFF) : tail;
    const __m512 d = _mm512_mul_ps(_mm512_sub_ps(_mm512_maskz_loadu_ps(m, x + c), mu), inv);
    const __m512 y =
        _mm512_fmadd_ps(d, _mm512_maskz_loadu_ps(m, weight + c), _mm512_maskz_loadu_ps(m, bias + c));
    _mm512_mask_storeu_ps(x + c, m, y);
  }
}

void layer_norm_portable(float* x, const float* residual, std::size_t n, const float* weight,
                         const float* bias, float eps) {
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
    if (isa == Isa::kAvx512)
      softmax_avx512(x + r * ld, width);
    else
      softmax_portable(x + r * ld, width);
  }
}

void add_layer_norm(float* x, const float* residual, std::size_t width, const float* weight,
                    const float* bias, float eps, Isa isa) {
  if (isa == Isa::kAvx512)
    layer_norm_avx512(x, residual, width, weight, bias, eps);
  else
    layer_norm_portable(x, residual, width, weight, bias, eps);
}

}  // namespace mivo_embed
