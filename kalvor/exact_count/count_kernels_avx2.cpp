// Built with AVX2 enabled, on x86-64 only; called only where the processor has AVX2.
// Nothing here may be an inline function shared with other files (see count_kernels.h).

#include <immintrin.h>

#include "kalvor/exact_count/count_kernels.h"

namespace exact_count {

// The carry is v / 10^8 rounded in single precision. Near a rounding boundary the error
// (a few hundred at most) can pick the neighbouring carry, which leaves a limb a few
// hundred beyond 10^8/2 in size: kNormalBound allows for that, and the final carry pass
// does not care which carries were chosen. c × 10^8 wraps around in int32 for large c,
// but v − c × 10^8 comes out right. The carries are shifted up one limb inside the
// register.
std::int32_t NormalisingStepAvx2(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                                 const std::int32_t* __restrict l, std::size_t count,
                                 std::int32_t carry_in) {
  const __m256 inverse = _mm256_set1_ps(1e-8f);
  const __m256i base = _mm256_set1_epi32(kLimbBase);
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  __m256i previous = _mm256_set1_epi32(carry_in);  // lane 0 holds the carry from below
  __m256i c = previous;
  for (std::size_t j = 0; j < count; j += 8) {
    const __m256i rv = _mm256_load_si256(reinterpret_cast<const __m256i*>(r + j));
    const __m256i lv = _mm256_load_si256(reinterpret_cast<const __m256i*>(l + j));
    const __m256i v = _mm256_sub_epi32(_mm256_add_epi32(rv, rv), lv);
    c = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(v), inverse));
    const __m256i rotated = _mm256_permutevar8x32_epi32(c, rotate);
    const __m256i below = _mm256_blend_epi32(rotated, previous, 0x01);
    previous = rotated;
    const __m256i result =
        _mm256_add_epi32(_mm256_sub_epi32(v, _mm256_mullo_epi32(c, base)), below);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + j), result);
  }
  return _mm256_cvtsi256_si32(previous);
}

void PlainStepAvx2(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                   const std::int32_t* __restrict l, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) out[j] = 2 * r[j] - l[j];
}

}  // namespace exact_count
