// The pieces of a large product (large_product_pieces.cpp) on a few threads, on the rows
// of one transform. FLINT's threaded transform shares out each stage of one transform and
// waits for all threads at its end. The shared transforms' engine (shared_transforms.h)
// takes a piece as a product of one entry by one: the outer passes of both factors'
// transforms side by side, then the rows, each a transform, its pointwise products and its
// inverse while it is in the cache, handed out one at a time to whichever thread is free.
// On 3 to 8 threads 1.0 to 1.5 times as fast as FLINT's threaded transform (count_tuning.h).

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

bool ProductByRowsPays(std::size_t a_limbs, std::size_t b_limbs, unsigned threads) {
  const std::size_t longer = std::max(a_limbs, b_limbs), shorter = std::min(a_limbs, b_limbs);
  return threads >= tuning::kLargeProductRowsThreads &&
         threads <= tuning::kLargeProductRowsMostThreads &&
         shorter >= tuning::kLargeProductRowsLimbs && 10 * longer < 17 * shorter &&
         LargeProductHasFft();
}

std::size_t ProductByRowsScratch(std::size_t a_limbs, std::size_t b_limbs, unsigned threads) {
  // The factors' copies and the product's.
  return (2 * (a_limbs + b_limbs) + 1) * sizeof(mp_limb_t) +
         SharedTransformsMemory(1, 1, 1, std::max(a_limbs, b_limbs), threads);
}

void ProductByRowsLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t a_limbs, const mp_limb_t* b,
                        std::size_t b_limbs, unsigned threads) {
  const auto number = [](const mp_limb_t* p, std::size_t n) {
    Mpz v;
    mpn_copyi(mpz_limbs_write(v.get(), static_cast<mp_size_t>(n)), p, static_cast<mp_size_t>(n));
    mpz_limbs_finish(v.get(), static_cast<mp_size_t>(n));
    return v;
  };
  // A square's factors are one number, as in the pieces.
  const bool square = a == b && a_limbs == b_limbs;
  const Mpz x = number(a, a_limbs);
  const Mpz y = square ? Mpz() : number(b, b_limbs);
  const Mpz* first = &x;
  const Mpz* second = square ? &x : &y;
  Mpz product;
  Mpz* out = &product;
  SharedTransformProduct(&first, &second, &out, 1, 1, 1, threads, OnPoolThreads);
  const std::size_t n = std::min(mpz_size(product.get()), a_limbs + b_limbs);
  mpn_copyi(r, mpz_limbs_read(product.get()), static_cast<mp_size_t>(n));
  std::fill(r + n, r + a_limbs + b_limbs, mp_limb_t{0});
}

}  // namespace exact_count
