#include "kalvor/count_subsequences_big.h"

#include <cmath>
#include <string>

#include "kalvor/count_kernels.h"
#include "kalvor/count_product_tree.h"
#include "kalvor/count_schedule.h"
#include "platform/errors.h"
#include "platform/memory.h"

// The recurrence: R := 2R − Last[c] and Last[c] := the old R, for each letter c. Done
// literally, every step copies and runs two carry chains over all limbs, n² work with a
// large constant. Here instead the numbers are kept in a redundant form of limbs of 10^8
// in which most steps need no carries and the others move each carry one limb only, so
// every step is one vector stream (count_kernels.h); the schedule (count_schedule.h) picks
// the numbers each step reads and writes without copying any, keeps the limbs in use to
// those the count can have reached, and runs tiles of letters over strips of limbs that
// stay in the cache, on several threads for long words.
//
// At the end one carry pass turns R into ordinary limbs of 10^8, which are regrouped into
// the BigNumber's limbs of 10^9.

namespace {

using exact_count::kLimbBase;

constexpr std::size_t kProgressFrom = 1000;

// The redundant number (limbs of 10^8, least significant first) as a BigNumber of `width`
// limbs of 10^9, most significant first: one carry pass to ordinary limbs of 10^8, then
// their decimal digits regrouped by nine.
BigNumber ToBigNumber(const std::int32_t* limbs, std::size_t internal, std::size_t width) {
  BigNumber result(width);
  std::int64_t carry = 0;
  std::int32_t group = 0;  // the limb of 10^9 being filled, and its place value
  std::int32_t place = 1;
  std::size_t filled = 0;
  const auto put = [&](std::int32_t limb) {
    if (filled < width) {
      result[width - 1 - filled] = limb;
    } else if (limb != 0) {
      throw platform::ERangeError("CountSubsequencesBig: the count outgrew its width");
    }
    ++filled;
  };
  for (std::size_t j = 0; j < internal; ++j) {
    const std::int64_t x = limbs[j] + carry;
    carry = x >= 0 ? x / kLimbBase : -((kLimbBase - 1 - x) / kLimbBase);
    auto digits = static_cast<std::int32_t>(x - carry * kLimbBase);
    for (int k = 0; k < 8; ++k) {
      group += digits % 10 * place;
      digits /= 10;
      place *= 10;
      if (place == LimbBase) {
        put(group);
        group = 0;
        place = 1;
      }
    }
  }
  if (place > 1) put(group);
  if (carry != 0) throw platform::ERangeError("CountSubsequencesBig: the count is negative");
  return result;
}

}  // namespace

std::size_t BigCountWidth(std::size_t n) {
  const long double limbs =
      static_cast<long double>(n) * std::log(2.0L) / std::log(static_cast<long double>(LimbBase));
  return static_cast<std::size_t>(limbs) + 1;
}

std::size_t StreamingCountThreads(std::size_t n, int max_threads) {
  return exact_count::Workers(n, max_threads);
}

std::size_t CountSubsequencesBigMemory(std::string_view word) {
  const exact_count::CountPlan plan = exact_count::PlanCount(word);
  return exact_count::NumberStore::Bytes(plan.numbers, plan.limbs) +
         BigCountWidth(word.size()) * sizeof(std::int32_t);
}

BigNumber CountSubsequencesBig(std::string_view word, const TCountProgress& progress,
                               int max_threads, TCountKernel kernel, TCountMethod method) {
  if (method == TCountMethod::kProductTree ||
      (method == TCountMethod::kChoose && kernel == TCountKernel::kAuto &&
       ProductTreeIsFaster(word))) {
    return CountSubsequencesTree(word, progress, max_threads);
  }
  if (const char* reason = exact_count::KernelUnavailableReason(kernel)) {
    throw platform::Exception(std::string("CountSubsequencesBig: ") + reason);
  }
  const exact_count::StepKernels kernels = exact_count::ChooseKernels(kernel);
  const std::size_t n = word.size();
  const std::size_t width = BigCountWidth(n);
  platform::RequireMemory(CountSubsequencesBigMemory(word));
  const exact_count::CountPlan plan = exact_count::PlanCount(word);
  exact_count::NumberStore store(plan.numbers, plan.limbs);
  store.Number(0)[0] = 1;

  const bool report = n > kProgressFrom;
  if (report && progress.set_max) progress.set_max(static_cast<std::int64_t>(n));
  std::size_t reported = kProgressFrom;
  auto report_position = [&](std::size_t position) {
    if (report && position > reported && progress.set_position) {
      progress.set_position(static_cast<std::int64_t>(position));
      reported = position;
    }
  };

  const std::uint16_t r =
      exact_count::RunSchedule(word, plan, store, kernels, max_threads, report_position);
  report_position(n);
  return ToBigNumber(store.Number(r), plan.limbs, width);
}
