#pragma once
// What every part of the exact count shares: how a count reports its progress, which vector
// instructions and method it runs, and how many limbs its result has. The count's other headers
// include this one; it includes none of them.

#include <cstddef>
#include <cstdint>
#include <functional>

/// Where a long count reports how far it is. Both calls come from the thread that called
/// the count; an empty function is not called.
struct TCountProgress {
  std::function<void(std::int64_t max)> set_max;
  std::function<void(std::int64_t position)> set_position;
};

/// The vector instructions a count uses. kAuto takes the widest the processor has; the
/// others exist so that each kernel can be checked on a machine that has several.
enum class TCountKernel { kAuto, kAvx512, kAvx2, kPortable };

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

/// Limbs of the count of an n-letter word: Trunc(n × ln 2 / ln 10^9) + 1, computed in
/// extended precision. 2^n is below 10^(9 × width), so the count always fits.
std::size_t BigCountWidth(std::size_t n);

namespace exact_count {

// Words longer than this many letters report their progress: the maximum n once, then
// positions from kProgressFrom + 1 up to n.
constexpr std::size_t kProgressFrom = 1000;

}  // namespace exact_count
