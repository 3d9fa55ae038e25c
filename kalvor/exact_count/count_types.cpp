/*
 * Sizes a count's result from the word's length alone.
 */
#include "kalvor/exact_count/count_types.h"

#include <cmath>

#include "kalvor/exact_count/big_number.h"

std::size_t BigCountWidth(std::size_t n) {
  const long double limbs =
      static_cast<long double>(n) * std::log(2.0L) / std::log(static_cast<long double>(LimbBase));
  // The partial top limb needs the 1: n = 1000 gives 33.4, so 34; n = 0 gives 1.
  return static_cast<std::size_t>(limbs) + 1;
}
