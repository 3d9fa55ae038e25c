#include "perm/perm.h"

#include <utility>

#include "platform/errors.h"

void ForEachSubsequence(TSubsequenceProc proc, const TPermutation& source,
                        platform::TStringList& list) {
  const std::size_t n = source.size();
  if (n > 31) throw platform::EDivByZero();
  TPermutation scratch(n);
  const std::uint32_t subsets = std::uint32_t{1} << n;  // n = 31 still fits
  std::uint32_t k = 0;
  do {
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if ((k >> i) & 1u) scratch[j++] = source[i];
    }
    // Shrinking keeps the capacity, so no subset reallocates the scratch storage.
    scratch.resize(j);
    const bool go_on = proc(scratch, list);
    scratch.resize(n);
    if (!go_on) break;
    ++k;
  } while (k != subsets && k != 0);
}

bool NextPermutation(TPermutation& a) {
  const std::size_t n = a.size();
  if (n < 2) return false;
  // The tail is the longest non-increasing run, so with equal values the pivot is the
  // last position that can still grow; a strict test would take a pair of equal values
  // as a pivot and swap them forever.
  std::size_t k = n - 1;
  while (k > 0 && a[k - 1] >= a[k]) --k;
  if (k == 0) return false;
  std::size_t c = k;
  for (std::size_t i = k + 1; i < n; ++i) {
    if (a[i] < a[c] && a[i] > a[k - 1]) c = i;
  }
  std::swap(a[c], a[k - 1]);
  // Insertion sort: the tail is short on average, and this needs no allocation.
  for (std::size_t i = k; i < n; ++i) {
    for (std::size_t j = i; j > k && a[j] < a[j - 1]; --j) std::swap(a[j], a[j - 1]);
  }
  return true;
}
