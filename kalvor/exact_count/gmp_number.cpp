/*
 * Writes a GMP integer as limbs of 10^9: division by a power of ten halves it, the pool takes the
 * upper half and the current thread the lower, and pieces not split go through GMP's decimal text.
 * The halves fill disjoint ranges of the output, so they need no lock.
 */
#include "kalvor/exact_count/gmp_number.h"

#include <algorithm>
#include <climits>

#include "platform/errors.h"

namespace exact_count {

namespace {
// Below this many limbs of 10^9, splitting the decimal conversion costs more than it saves.
constexpr std::size_t kSplitConversionLimbs = 20000;
}  // namespace

// Halvings until there is a piece for each thread, at most three: 5 threads give 3, so up to 8
// pieces.
int DecimalSplits(const TaskPool& pool) {
  int splits = 0;
  while ((std::size_t{1} << splits) < pool.Threads() && splits < 3) ++splits;
  return splits;
}

void ToDecimalLimbs(const Mpz& value, std::int32_t* out, std::size_t limbs, TaskPool& pool,
                    int splits, const std::function<void(std::size_t)>& converted) {
  if (splits > 0 && limbs >= kSplitConversionLimbs) {
    const std::size_t low_limbs = limbs / 2;
    Mpz power, high, low;
    // GMP takes the exponent as an unsigned long, 32 bits wide on Windows.
    if (9 * low_limbs > ULONG_MAX) throw platform::ERangeError("the count outgrew its width");
    mpz_ui_pow_ui(power.get(), 10, static_cast<unsigned long>(9 * low_limbs));
    mpz_tdiv_qr(high.get(), low.get(), value.get(), power.get());
    // Declared after the halves: if the lower one throws, the group's destructor waits for the
    // task before they are freed.
    TaskPool::Group group(pool);
    group.Run([&] { ToDecimalLimbs(high, out, limbs - low_limbs, pool, splits - 1, converted); });
    ToDecimalLimbs(low, out + (limbs - low_limbs), low_limbs, pool, splits - 1, converted);
    group.Wait();
    return;
  }
  std::vector<char> text(mpz_sizeinbase(value.get(), 10) + 2);
  mpz_get_str(text.data(), 10, value.get());
  std::size_t digits = 0;
  while (text[digits] != '\0') ++digits;
  if (digits > 9 * limbs || mpz_sgn(value.get()) < 0) {
    throw platform::ERangeError("the count outgrew its width");
  }
  std::fill_n(out, limbs, 0);
  std::size_t end = digits;
  // Filled from the last digit back: 1234567890 in three limbs becomes 0, 1, 234567890.
  for (std::size_t limb = limbs; limb > 0 && end > 0; --limb) {
    const std::size_t begin = end >= 9 ? end - 9 : 0;
    std::int32_t v = 0;
    for (std::size_t d = begin; d < end; ++d) v = v * 10 + (text[d] - '0');
    out[limb - 1] = v;
    end = begin;
  }
  converted(limbs);
}

}  // namespace exact_count
