// A large product on the rows of one transform. FLINT's threaded transform shares out each
// stage of one transform and waits for all threads at its end; the pieces of
// large_product_pieces.cpp run side by side but do half as much work again. The shared
// transforms' engine (shared_transforms.h) takes it as a product of one entry by one: the
// outer passes of both factors' transforms side by side, then the rows, each a transform,
// its pointwise products and its inverse while it is in the cache, handed out one at a
// time to whichever thread is free.

#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/large_product.h"
#include "kalvor/exact_count/large_product_side.h"
#include "kalvor/exact_count/shared_transforms.h"

namespace exact_count {

namespace {

// The items on up to `share` threads of FLINT's pool, each free thread taking the next:
// those the pool does not have free leave their items to the others.
void OnPoolThreads(std::size_t count, std::size_t, std::size_t share,
                   const std::function<void(std::size_t, std::size_t)>& fn) {
  if (count == 0) return;
  const std::size_t workers = std::min(count, std::max<std::size_t>(share, 1));
  const auto each = static_cast<unsigned>(std::max<std::size_t>(share / workers, 1));
  std::atomic<std::size_t> next{0};
  std::exception_ptr error;
  std::mutex error_mutex;
  const std::vector<unsigned> threads(workers, each);
  RunSideBySide(
      workers,
      [&](std::size_t) {
        try {
          for (std::size_t e; (e = next.fetch_add(1)) < count;) fn(e, each);
        } catch (...) {
          const std::lock_guard lock(error_mutex);
          if (!error) error = std::current_exception();
          next.store(count);
        }
      },
      threads.data());
  if (error) std::rethrow_exception(error);
}

}  // namespace

bool LargeProductByRowsPays(std::size_t a_limbs, std::size_t b_limbs, unsigned threads) {
  const std::size_t longer = std::max(a_limbs, b_limbs), shorter = std::min(a_limbs, b_limbs);
  return threads >= tuning::kLargeProductRowsThreads &&
         threads <= tuning::kLargeProductRowsMostThreads &&
         shorter >= tuning::kLargeProductRowsLimbs && 10 * longer < 17 * shorter &&
         LargeProductHasFft();
}

std::size_t LargeProductByRowsMemory(std::size_t a_limbs, std::size_t b_limbs, unsigned threads) {
  // A copy of the shorter factor (the result may take the place of either).
  return std::min(a_limbs, b_limbs) * sizeof(mp_limb_t) +
         SharedTransformsMemory(1, 1, 1, std::max(a_limbs, b_limbs), threads) +
         LargeProductFixedMemory();
}

void LargeProductByRows(mpz_ptr r, mpz_srcptr a, mpz_srcptr b, unsigned threads) {
  if (mpz_sgn(a) <= 0 || mpz_sgn(b) <= 0) {
    LargeProductInPieces(r, a, b, threads);
    return;
  }
  // The engine's result is none of its factors.
  Mpz product;
  Mpz* out = &product;
  const Mpz* x = nullptr;
  const Mpz* y = nullptr;
  Mpz copy_a, copy_b;
  mpz_set(copy_a.get(), a);
  x = &copy_a;
  if (a == b) {
    y = x;
  } else {
    mpz_set(copy_b.get(), b);
    y = &copy_b;
  }
  SharedTransformProduct(&x, &y, &out, 1, 1, 1, threads, OnPoolThreads);
  mpz_swap(r, product.get());
}

}  // namespace exact_count
