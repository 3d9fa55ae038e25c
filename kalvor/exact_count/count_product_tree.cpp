#include "kalvor/exact_count/count_product_tree.h"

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

BigNumber CountByProductTree(std::string_view word, const Letters& letters,
                             const TCountProgress& progress, std::size_t usable_threads,
                             const std::function<void()>& word_read) {
  const std::size_t n = word.size();
  const std::size_t sigma = letters.different;
  const TCountNeed need = ProductTreeNeed(n, sigma, usable_threads);
  platform::RequireMemory(need.Total());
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
