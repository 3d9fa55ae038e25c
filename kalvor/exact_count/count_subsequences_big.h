#pragma once
// The exact number of distinct subsequences of a word, the empty one included, as a
// BigNumber.

#include <cstddef>
#include <string_view>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_types.h"

/// How the exact count is computed. kChoose takes the faster method for the word's length
/// and number of different letters (count_choice.h). Letter by letter, the recurrence runs
/// over the word from its front, or from both of its ends (count_both_ends.h) where that is
/// faster; the product tree (count_product_tree.h) multiplies one matrix per letter. The
/// others exist so that each method can be checked and measured on its own.
enum class TCountMethod {
  kChoose,
  kLetterByLetter,
  kLetterByLetterFromFront,
  kLetterByLetterFromBothEnds,
  kProductTree
};

/// For tests and benchmarks: what the count would otherwise choose for itself.
struct TCountOptions {
  /// At most this many threads, the calling one included; 0: as many as pay for their
  /// share, at most the CPUs the process may run on.
  int threads = 0;
  /// A kernel other than kAuto also keeps kChoose to letter by letter, where kernels apply.
  TCountKernel kernel = TCountKernel::kAuto;
  TCountMethod method = TCountMethod::kChoose;
};

/// Counts exactly; the result has BigCountWidth(word.size()) limbs. For words longer than
/// 1000 letters, `progress` gets the maximum n once before the work and then rising
/// positions from 1001 up to n, all from the calling thread; an error that a report raises
/// stops the count and comes out of it once its threads are done. When the system refuses a
/// thread, the count runs on those it has, down to the calling thread alone. Raises
/// platform::EOutOfMemory before starting when the numbers would not fit in memory.
BigNumber CountSubsequencesBig(std::string_view word, const TCountProgress& progress = {});
BigNumber CountSubsequencesBig(std::string_view word, const TCountProgress& progress,
                               const TCountOptions& options);

/// Bytes of working memory the letter-by-letter count of `word` takes.
std::size_t CountSubsequencesBigMemory(std::string_view word);
