#pragma once
// The exact number of distinct subsequences of a word, the empty one included, as a
// BigNumber.

#include <cstddef>
#include <string_view>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_types.h"

/// How the exact count is computed: kChoose takes the faster method for the word's length
/// and number of different letters (see ProductTreeIsFaster); kStreaming counts letter by
/// letter, from both ends of the word (count_both_ends.h) where that is faster; the others
/// exist so that each method can be checked and measured on its own.
enum class TCountMethod {
  kChoose,
  kStreaming,
  kStreamingFromFront,
  kStreamingFromBothEnds,
  kProductTree
};

/// Counts exactly; the result has BigCountWidth(word.size()) limbs. Letter by letter
/// (kStreaming), with the vector instructions of `kernel`, or by the product tree of
/// count_product_tree.h; kChoose takes the tree where it is faster, unless a kernel other than
/// kAuto is asked for. For words longer than 1000 letters, `progress` gets the maximum n once
/// before the work and then positions from 1001 up to n. Letter by letter, a word uses
/// StreamingCountThreads(n, max_threads) threads; the tree uses up to `max_threads` (0: as
/// many as the process may run on). When the system refuses a thread, the count runs on
/// those it has, down to the calling thread alone. Raises platform::EOutOfMemory before
/// starting when the numbers would not fit in memory.
BigNumber CountSubsequencesBig(std::string_view word, const TCountProgress& progress = {},
                               int max_threads = 0, TCountKernel kernel = TCountKernel::kAuto,
                               TCountMethod method = TCountMethod::kChoose);

/// Threads the letter-by-letter count of an n-letter word uses, the calling thread
/// included: as many as pay for their share of the limbs, at most the CPUs the process
/// may run on and at most `max_threads` when that is above 0.
std::size_t StreamingCountThreads(std::size_t n, int max_threads = 0);

/// Bytes of working memory the letter-by-letter count of `word` takes.
std::size_t CountSubsequencesBigMemory(std::string_view word);
