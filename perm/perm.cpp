#include "perm/perm.h"

#include <algorithm>
#include <utility>

#include "platform/errors.h"

void ForEachSubsequence(TSubsequenceProc proc, const TPermutation& source,
                        platform::TStringList& list) {
  const std::size_t n = source.size();
  if (n > kMaxSubsequenceValues) throw platform::EDivByZero();
  TPermutation scratch(n);
  const std::uint32_t subsets = std::uint32_t{1} << n;  // n = 31 still fits
  std::uint32_t k = 0;
  do {
    std::size_t j = 0;
    // Every value is written and only the selected ones are kept: a branch on each bit
    // of k would be mispredicted half of the time.
    for (std::size_t i = 0; i < n; ++i) {
      scratch[j] = source[i];
      j += (k >> i) & 1u;
    }
    // Shrinking keeps the capacity, so no subset reallocates the scratch storage.
    scratch.resize(j);
    const bool go_on = proc(scratch, list);
    scratch.resize(n);
    if (!go_on) break;
    ++k;
  } while (k != subsets && k != 0);
}

std::size_t NextPermutationPivot(const TPermutation& a) {
  const std::size_t n = a.size();
  if (n < 2) return n;
  // The tail is the longest non-increasing run, so with equal values the pivot is the
  // last position that can still grow; a strict test would take a pair of equal values
  // as a pivot and swap them forever.
  std::size_t k = n - 1;
  while (k > 0 && a[k - 1] >= a[k]) --k;
  return k == 0 ? n : k - 1;
}

bool NextPermutation(TPermutation& a) {
  const std::size_t n = a.size();
  const std::size_t pivot = NextPermutationPivot(a);
  if (pivot == n) return false;
  const std::size_t k = pivot + 1;
  // The smallest tail value above the pivot, and of equal ones the last, so that the
  // tail stays non-increasing after the exchange.
  std::size_t c = k;
  for (std::size_t i = k + 1; i < n; ++i) {
    if (a[i] <= a[c] && a[i] > a[pivot]) c = i;
  }
  std::swap(a[c], a[pivot]);
  // A non-increasing tail is sorted by reversing it: linear, where sorting it by
  // insertion is quadratic in its length, and still without allocation. Callers that
  // skip whole blocks of arrangements hand over long tails.
  std::reverse(a.begin() + static_cast<std::ptrdiff_t>(k), a.end());
  return true;
}
