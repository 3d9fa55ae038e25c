// The large products where the build has no FLINT (KV_WITH_FLINT off: the cross builds
// until their scripts build it): GMP multiplies every one on the calling thread.

#include <gmp.h>

#include "kalvor/exact_count/large_product.h"
#include "kalvor/exact_count/large_product_side.h"

namespace exact_count {

// Meets the large-product interface with GMP alone: the FFT queries answer no, products go
// straight to mpz_mul or mpn_mul, and the scratch estimates rest on GmpProductMemory whatever the
// thread count. Tasks meant to run side by side run in turn, and no state is kept between calls.
bool LargeProductHasFft() { return false; }

bool LargeProductUsesFft(std::size_t, std::size_t, unsigned) { return false; }

std::size_t LargeProductMemory(std::size_t a_limbs, std::size_t b_limbs, unsigned) {
  return GmpProductMemory(a_limbs, b_limbs);
}

std::size_t LargeProductsMemory(std::size_t a_limbs, std::size_t b_limbs, unsigned,
                                std::size_t at_once) {
  // Zero counts as one product. With 8-byte limbs, three products of 100 by 50 limbs give 3 · (4 ·
  // 150 · 8 + 65536) = 211008 bytes.
  return (at_once > 0 ? at_once : 1) * GmpProductMemory(a_limbs, b_limbs);
}

std::size_t LargeProductScratch(std::size_t a_limbs, std::size_t b_limbs, unsigned) {
  return GmpProductMemory(a_limbs, b_limbs);
}

std::size_t FftProductScratch(std::size_t a_limbs, std::size_t b_limbs, unsigned) {
  return GmpProductMemory(a_limbs, b_limbs);
}

std::size_t LargeProductFixedMemory() { return 0; }

// mpz_mul takes care of signs and zero factors, and lets r be an operand.
void LargeProduct(mpz_ptr r, mpz_srcptr a, mpz_srcptr b, unsigned) { mpz_mul(r, a, b); }

void LargeProductLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t a_limbs, const mp_limb_t* b,
                       std::size_t b_limbs, unsigned) {
  // mpn_mul needs its longer factor first, so 3 by 5 limbs are passed swapped.
  if (a_limbs >= b_limbs) {
    mpn_mul(r, a, static_cast<mp_size_t>(a_limbs), b, static_cast<mp_size_t>(b_limbs));
  } else {
    mpn_mul(r, b, static_cast<mp_size_t>(b_limbs), a, static_cast<mp_size_t>(a_limbs));
  }
}

void FftProductLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t a_limbs, const mp_limb_t* b,
                     std::size_t b_limbs, unsigned threads) {
  LargeProductLimbs(r, a, a_limbs, b, b_limbs, threads);
}

void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& task,
                   const unsigned*) {
  // Index order on the caller's thread: a task that waited for a later one would never return.
  for (std::size_t i = 0; i < count; ++i) task(i);
}

std::size_t LargeProductPoolThreads() { return 0; }

}  // namespace exact_count
