// The memory of the large products: FLINT's FFT scratch as its transform is chosen, or
// GMP's, and what all of FLINT's products share.

#include <flint/flint.h>

#include <algorithm>
#include <cstddef>

#include "kalvor/exact_count/large_product.h"
#include "kalvor/exact_count/large_product_side.h"
#include "platform/threads.h"

namespace exact_count {

namespace {

// FLINT's FFT scratch for the product, from the transform flint_mpn_mul_fft_main chooses:
// the least length 4n (a power of 2) and coefficient size w (n·w bits, half of them the
// operands' bits) whose 4n coefficients hold both operands; from depth 11 on one depth
// less with thrice the size where that holds them too. Both operands' 4n coefficients of
// n·w / 64 + 1 limbs and their pointers, and per thread five coefficients of
// temporaries. Below depth 11 FLINT trades depth for size by its tuning table (at most 4
// depths, so at most 16 times the size, the same bits in all): the bound there is that
// of the depth it started from. Each thread's pointwise products of the coefficients take
// a few more of them.
std::size_t FftScratchBytes(std::size_t a_limbs, std::size_t b_limbs, std::size_t threads) {
  std::size_t depth = 6, w = 1, n = std::size_t{1} << depth;
  const std::size_t bits1 = a_limbs * FLINT_BITS, bits2 = b_limbs * FLINT_BITS;
  auto coefficients = [&] {
    const std::size_t bits = (n * w - (depth + 1)) / 2;
    return (bits1 - 1) / bits + 1 + (bits2 - 1) / bits + 1 - 1;
  };
  while (coefficients() > 4 * n) {
    if (w == 1) {
      w = 2;
    } else {
      ++depth;
      w = 1;
      n *= 2;
    }
  }
  std::size_t temporaries = 5 + 8;  // per thread, in coefficients
  if (depth >= 11) {
    if (coefficients() <= 3 * n) {
      --depth;
      n /= 2;
      w *= 3;
    }
  } else {
    temporaries *= 16;
  }
  const std::size_t size = n * w / FLINT_BITS + 1;
  const std::size_t limbs = 2 * 4 * (n + n * size) + temporaries * size * threads;
  return limbs * sizeof(mp_limb_t);
}

}  // namespace

std::size_t LargeProductMemory(std::size_t a_limbs, std::size_t b_limbs, unsigned threads) {
  return LargeProductsMemory(a_limbs, b_limbs, threads, 1);
}

std::size_t LargeProductsMemory(std::size_t a_limbs, std::size_t b_limbs, unsigned threads,
                                std::size_t at_once) {
  at_once = std::max<std::size_t>(at_once, 1);
  const auto each = static_cast<unsigned>(std::max<std::size_t>(1, threads / at_once));
  const std::size_t scratch = at_once * LargeProductScratch(a_limbs, b_limbs, each);
  return LargeProductUsesFft(a_limbs, b_limbs, each) ? scratch + LargeProductFixedMemory()
                                                     : scratch;
}

std::size_t LargeProductScratch(std::size_t a_limbs, std::size_t b_limbs, unsigned threads) {
  if (!LargeProductUsesFft(a_limbs, b_limbs, threads)) return GmpProductMemory(a_limbs, b_limbs);
  return FftProductScratch(a_limbs, b_limbs, threads);
}

std::size_t FftProductScratch(std::size_t a_limbs, std::size_t b_limbs, unsigned threads) {
  const std::size_t pool = std::max(1u, platform::UsableCpus()) - 1;
  const std::size_t used = std::min<std::size_t>(threads, pool + 1);
  return FftScratchBytes(a_limbs, b_limbs, used) + (std::size_t{64} << 10);
}

std::size_t LargeProductFixedMemory() {
  // FLINT's library and those it brings, mapped at its first product: 11.2 MiB of address
  // space here.
  constexpr std::size_t kLibraryBytes = std::size_t{16} << 20;
  return platform::HelperThreadsMemory(std::max(1u, platform::UsableCpus())) + kLibraryBytes;
}

}  // namespace exact_count
