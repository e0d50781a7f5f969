#include "vector_cache.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace mivo_server_store::store {

std::uint16_t to_half(float value) {
  std::uint32_t x = 0;
  std::memcpy(&x, &value, sizeof x);
  const auto sign = static_cast<std::uint16_t>((x >> 16) & 0x8000U);
  std::uint32_t mantissa = x & 0x7fffffU;
  const int exponent = static_cast<int>((x >> 23) & 0xffU);
  if (exponent == 0xff) return static_cast<std::uint16_t>(sign | 0x7c00U | (mantissa != 0 ? 0x200U : 0U));
  const int e = exponent - 127 + 15;
  if (e >= 0x1f) return static_cast<std::uint16_t>(sign | 0x7c00U);
  if (e <= 0) {  // subnormal half, or zero
    if (e < -10) return sign;
    mantissa |= 0x800000U;
    const int shift = 14 - e;
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1U << shift) - 1);
    const std::uint32_t middle = 1U << (shift - 1);
    if (rest > middle || (rest == middle && (half & 1U) != 0)) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1fffU;
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;  // a carry rounds up the exponent
  return static_cast<std::uint16_t>(sign | half);
}

float from_half(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000U) << 16;
  std::uint32_t exponent = (half >> 10) & 0x1fU;
  std::uint32_t mantissa = half & 0x3ffU;
  std::uint32_t bits = sign;
  if (exponent == 0x1f) {
    bits |= 0x7f800000U | (mantissa << 13);
  } else if (exponent != 0) {
    bits |= ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa != 0) {
    exponent = 113;
    while ((mantissa & 0x400U) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    bits |= (exponent << 23) | ((mantissa & 0x3ffU) << 13);
  }
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

namespace {

float dot_half_portable(const float* q, const std::uint16_t* v, std::size_t n) {
  float sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += q[i] * from_half(v[i]);
  return sum;
}

#if defined(__x86_64__)
// CPUID leaf 1, ECX bit 29 (not every compiler's __builtin_cpu_supports knows "f16c").
bool cpu_has_f16c() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}

__attribute__((target("avx2,f16c,fma"))) float dot_half_f16c(const float* q, const std::uint16_t* v,
                                                             std::size_t n) {
  __m256 a = _mm256_setzero_ps();
  __m256 b = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256 x = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)));
    const __m256 y = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 8)));
    a = _mm256_fmadd_ps(_mm256_loadu_ps(q + i), x, a);
    b = _mm256_fmadd_ps(_mm256_loadu_ps(q + i + 8), y, b);
  }
  a = _mm256_add_ps(a, b);
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s) + dot_half_portable(q + i, v + i, n - i);
}
#endif

}  // namespace

float dot_half(const float* q, const std::uint16_t* v, std::size_t n) {
#if defined(__x86_64__)
  static const bool kHardware =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && cpu_has_f16c();
  if (kHardware) return dot_half_f16c(q, v, n);
#endif
  return dot_half_portable(q, v, n);
}

void VectorSet::add(std::int64_t chunk_id, const void* blob, std::size_t dim) {
  const std::size_t offset = values.size();
  values.resize(offset + dim);
  const auto* bytes = static_cast<const unsigned char*>(blob);
  for (std::size_t i = 0; i < dim; ++i) {
    float f = 0;
    std::memcpy(&f, bytes + i * sizeof f, sizeof f);  // little-endian host
    values[offset + i] = to_half(f);
  }
  entries.push_back({chunk_id, offset, dim});
}

}  // namespace mivo_server_store::store
