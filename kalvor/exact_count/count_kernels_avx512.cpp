// Built with AVX-512F enabled, on x86-64 only; called only where the processor has it.
// Nothing here may be an inline function shared with other files (see count_kernels.h).

#include <immintrin.h>

#include "kalvor/exact_count/count_kernels.h"

namespace exact_count {

// As NormalisingStepAvx2, sixteen limbs at a time.
// GCC 12 warns about the undefined vectors inside its own AVX-512 intrinsics.
// Clang (the ubsan and fuzz presets) has no such warning group and warns about the name.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
std::int32_t NormalisingStepAvx512(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                                   const std::int32_t* __restrict l, std::size_t count,
                                   std::int32_t carry_in) {
  const __m512 inverse = _mm512_set1_ps(1e-8f);
  const __m512i base = _mm512_set1_epi32(kLimbBase);
  __m512i previous = _mm512_set1_epi32(carry_in);  // lane 15 holds the carry from below
  for (std::size_t j = 0; j < count; j += 16) {
    const __m512i rv = _mm512_load_si512(r + j);
    const __m512i lv = _mm512_load_si512(l + j);
    const __m512i v = _mm512_sub_epi32(_mm512_add_epi32(rv, rv), lv);
    const __m512i c = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(v), inverse));
    const __m512i below = _mm512_alignr_epi32(c, previous, 15);
    previous = c;
    const __m512i result =
        _mm512_add_epi32(_mm512_sub_epi32(v, _mm512_mullo_epi32(c, base)), below);
    _mm512_store_si512(out + j, result);
  }
  return _mm512_cvtsi512_si32(_mm512_alignr_epi32(previous, previous, 15));
}
#pragma GCC diagnostic pop

void PlainStepAvx512(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                     const std::int32_t* __restrict l, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) out[j] = 2 * r[j] - l[j];
}

}  // namespace exact_count
