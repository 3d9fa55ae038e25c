#include "kalvor/exact_count/count_product_tree.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_decimal_ahead.h"
#include "kalvor/exact_count/count_product_tree_nodes.h"
#include "kalvor/exact_count/count_progress.h"
#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/decimal_conversion.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/task_pool.h"
#include "platform/memory.h"

// The count as its callers take it: the memory checked before anything starts
// (count_product_tree_need.cpp), the threads the work pays for, the product tree's count
// (count_product_tree_nodes.cpp) and its decimal conversion on the same pool, with the
// conversion's table made ahead beside the tree.

namespace exact_count {

// What malloc's arenas hold, freed or not. Blocks of kSystemBlockBytes or more come from
// the system and go back to it when freed (the count fixes malloc's threshold there,
// which also stops it rising; a block reallocated across it moves, gmp_memory.cpp), so
// every block in an arena is a smaller one. A number below that size is an entry of a
// segment of at most `small` letters (ProductTreeEntryBits), or a piece of such a one's
// product or of the decimal conversion's leaves, which are smaller still. Each thread
// works in one such segment at a time (a waiting thread runs only tasks of its own node,
// task_pool.h), and what it holds there is at most the tree's peak of `small` letters on
// one thread; the segments are parts of the word, so no more than n / small of them are
// at that peak at once (the peak grows at least as the letters); the finished ones'
// parts wait in nodes above, counted with the numbers. What an arena keeps once freed is
// memory that such numbers held, but how much of it its free chunks take, fragmented, is
// no rule malloc states: measured on 15 threads, the arenas took at most 0.96 of those
// peaks (0.98 GB at 10^9 letters over 4 in turn, 0.28 at 10^8, 0.07 at 10^7; 4.9 GB
// there with the threshold left to rise), and twice them is counted
// (docs/memory-limits.md). On Windows the heap's own threshold is lower and fixed
// (docs/memory-limits.md): the same holds.
std::uint64_t ProductTreeArenaBytes(std::size_t n, std::size_t sigma, std::size_t threads) {
  // The most letters whose entries are all below kSystemBlockBytes.
  const std::size_t below = kSystemBlockBytes * 8;
  std::size_t small = n;
  if (n > 0 && ProductTreeEntryBits(n, sigma) >= below) {
    std::size_t low = 0;   // its entries are below
    std::size_t high = n;  // its entries are not
    while (high - low > 1) {
      const std::size_t mid = low + (high - low) / 2;
      (ProductTreeEntryBits(mid, sigma) < below ? low : high) = mid;
    }
    small = std::max<std::size_t>(low, 1);
  }
  if (small == 0) return 0;
  const std::size_t at_once = std::min<std::size_t>(threads, (n + small - 1) / small);
  return 2 * at_once * ProductTreeOwnPeak(small, sigma, 1);
}

BigNumber CountByProductTree(std::string_view word, const Letters& letters,
                             const TCountProgress& progress, std::size_t usable_threads,
                             const std::function<void()>& word_read) {
  const std::size_t n = word.size();
  const std::size_t sigma = letters.different;
  const TCountNeed need = ProductTreeNeed(n, sigma, usable_threads);
  platform::RequireMemory(need.Total());
  platform::FixSystemBlockSize(kSystemBlockBytes);
  if (sigma == 0) return BigNumber(BigCountWidth(0), 1);
  const TreeCountWork model = WorkOfTree(n, sigma);
  const std::uint64_t conversion = model.conversion;
  const std::uint64_t work = model.total;
  const TGmpMemoryScope gmp(need.reserve);
  const TGmpBlockKeeping keeping(need.kept);
  const TCountProgress checked = gmp.StoppingWhenShort(progress);
  TreeProgress report(checked, n, work);
  // Threads only as far as the work keeps them busy.
  const std::size_t threads = ProductTreeThreads(work, usable_threads);
  BigNumber result(BigCountWidth(n));
  try {
    // The conversion's table, made beside the tree, is hastened as the tree's top levels
    // begin (count_decimal_ahead.h); it outlives the pool, whose waits hasten it.
    const auto hasten_at = static_cast<std::uint64_t>(static_cast<double>(work - conversion) *
                                                      tuning::kDecimalAheadHastenShare);
    std::optional<TDecimalAhead> ahead;
    TaskPool pool(threads, [&report, &ahead, hasten_at] {
      report.Report();
      if (ahead && report.Done() >= hasten_at) ahead->Hasten();
    });
    ahead.emplace(result.size(), sigma, pool.Threads());
    const Mpz count = ProductTreeCount(word, sigma, letters.slot, pool, report, word_read);
    const DecimalPowers* ready = ahead->Ready();
    const auto converted = [&](std::size_t limbs) {
      report.Add(conversion * limbs / result.size());
      if (pool.OnCaller()) report.Report();
    };
    if (ready != nullptr) {
      ToDecimalLimbsOnThreads(count.get(), result.data(), result.size(), pool, converted, *ready);
    } else {
      ToDecimalLimbsOnThreads(count.get(), result.data(), result.size(), pool, converted);
    }
    report.Finish();
  } catch (const ProgressStopped&) {
    report.RaiseError();  // the pool has joined its threads
  }
  return result;
}

}  // namespace exact_count
