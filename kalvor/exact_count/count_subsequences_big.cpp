#include "kalvor/exact_count/count_subsequences_big.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "kalvor/exact_count/count_both_ends.h"
#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_schedule.h"
#include "kalvor/exact_count/task_pool.h"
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
// A long word is counted from both of its ends and the two are joined (count_both_ends.h).
// Otherwise, at the end one carry pass turns R into ordinary limbs of 10^8, which are
// regrouped into the BigNumber's limbs of 10^9.

namespace {

constexpr std::size_t kProgressFrom = 1000;

// The redundant number (limbs of 10^8, least significant first) as a BigNumber of `width`
// limbs of 10^9, most significant first: one carry pass to ordinary limbs of 10^8, then
// their decimal digits regrouped by nine.
BigNumber ToBigNumber(const std::int32_t* limbs, std::size_t internal, std::size_t width) {
  std::vector<std::int32_t> ordinary(internal);
  if (exact_count::ToOrdinaryLimbs(limbs, internal, ordinary.data()) != 0) {
    throw platform::ERangeError("CountSubsequencesBig: the count is negative");
  }
  BigNumber result(width);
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
  for (std::int32_t digits : ordinary) {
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

namespace {

// The parts a word is counted in: the whole from the front, or the first half from the
// front and the rest from the back (count_both_ends.h), which halves the work but costs a
// join of one product per letter that occurs in both halves. So the join pays from a
// length that grows with the number of different letters: the lengths from which both
// ends were faster on one thread at every length measured (bench_count_big --ends; on
// more threads they paid earlier still). Over more than 128 letters they were still
// slower at 2·10^6 letters and faster at 4·10^6 (1.36× on 15 threads).
struct EndsFrom {
  std::size_t different, length;
};
constexpr EndsFrom kBothEndsFrom[] = {{9, 50000},   {16, 100000},   {30, 200000},
                                      {64, 500000}, {128, 2000000}, {256, 4000000}};

bool BothEndsAreFaster(std::string_view word) {
  if (word.size() < kBothEndsFrom[0].length) return false;
  const std::size_t different = DifferentLetters(word);
  for (const EndsFrom& from : kBothEndsFrom) {
    if (different <= from.different) return word.size() >= from.length;
  }
  return false;
}

// The words the letter-by-letter count runs over, their plans and their memory.
struct Parts {
  Parts(std::string_view word, TCountMethod method) {
    const bool both = method == TCountMethod::kStreamingFromBothEnds ||
                      (method != TCountMethod::kStreamingFromFront && BothEndsAreFaster(word));
    if (both) {
      const std::size_t front = word.size() / 2;
      back.assign(word.rbegin(), word.rend() - static_cast<std::ptrdiff_t>(front));
      words = {word.substr(0, front), back};
    } else {
      words = {word};
    }
    for (std::string_view w : words) plans.push_back(exact_count::PlanCount(w));
  }
  bool BothEnds() const { return words.size() == 2; }
  std::size_t Memory(std::size_t threads) const {
    std::size_t bytes = back.size();
    for (const exact_count::CountPlan& plan : plans) {
      bytes += exact_count::NumberStore::Bytes(plan.numbers, plan.limbs);
    }
    if (BothEnds()) bytes += exact_count::JoinEndsMemory(plans[0].limbs, plans[1].limbs, threads);
    return bytes;
  }

  std::string back;  // the letters after the first half, last first
  std::vector<std::string_view> words;
  std::vector<exact_count::CountPlan> plans;
};

// One end's numbers after its last letter.
exact_count::EndNumbers EndOf(const exact_count::CountPlan& plan,
                              const exact_count::NumberStore& store,
                              const exact_count::FinalSlots& slots) {
  exact_count::EndNumbers end;
  end.limbs = plan.limbs;
  end.r = store.Number(slots.r);
  for (std::size_t c = 0; c < 256; ++c) {
    if (plan.slot_of_letter[c] != 0) end.last[c] = store.Number(slots.last[c]);
  }
  return end;
}

}  // namespace

std::size_t CountSubsequencesBigMemory(std::string_view word) {
  return Parts(word, TCountMethod::kStreaming).Memory(StreamingCountThreads(word.size())) +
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
  const std::size_t threads = StreamingCountThreads(n, max_threads);
  const Parts parts(word, method);
  platform::RequireMemory(parts.Memory(threads) + width * sizeof(std::int32_t));
  std::vector<exact_count::NumberStore> stores;
  std::vector<exact_count::ScheduleRun> runs;
  stores.reserve(parts.words.size());
  for (const exact_count::CountPlan& plan : parts.plans) {
    stores.emplace_back(plan.numbers, plan.limbs);
    stores.back().Number(0)[0] = 1;
  }
  for (std::size_t r = 0; r < parts.words.size(); ++r) {
    runs.push_back({parts.words[r], &parts.plans[r], &stores[r]});
  }

  // Positions in proportion to the work: a run's letters cost as many steps as the count
  // has limbs, which grow in step with the letters, so i letters of a run take about i²/2
  // limb steps.
  const bool report = n > kProgressFrom;
  if (report && progress.set_max) progress.set_max(static_cast<std::int64_t>(n));
  const auto steps = [](std::size_t letters) {
    return 0.5 * static_cast<double>(letters) * static_cast<double>(letters) *
           exact_count::Log10e8Of2();
  };
  double run_work = 0;
  for (std::string_view w : parts.words) run_work += steps(w.size());
  double join_work = 0;
  std::size_t reported = kProgressFrom;
  // Only words above kProgressFrom report, and only they are sure to have work to divide
  // by: the empty word has none, and 0/0 converted to a position would be undefined.
  auto report_work = [&](double done) {
    if (!report || !progress.set_position) return;
    const auto position =
        static_cast<std::size_t>(static_cast<double>(n) * done / (run_work + join_work));
    if (position > reported) {
      progress.set_position(static_cast<std::int64_t>(std::min(position, n)));
      reported = position;
    }
  };
  if (parts.BothEnds()) {
    // Every letter occurs in both parts at most: the join's products, bounded above.
    join_work = exact_count::JoinWork(std::min(parts.plans[0].numbers, parts.plans[1].numbers) - 1,
                                      parts.plans[0].limbs);
  }
  // One set of threads for the whole count: the runs' workers, then the join's parts.
  exact_count::TaskPool pool(threads, {});
  const std::vector<exact_count::FinalSlots> slots =
      exact_count::RunSchedules(runs, kernels, pool, [&](std::span<const std::size_t> letters) {
        double done = 0;
        for (std::size_t letter : letters) done += steps(letter);
        report_work(done);
      });
  BigNumber result;
  if (parts.BothEnds()) {
    result = exact_count::JoinEnds(EndOf(parts.plans[0], stores[0], slots[0]),
                                   EndOf(parts.plans[1], stores[1], slots[1]), width, pool,
                                   [&](double done) { report_work(run_work + join_work * done); });
  } else {
    result = ToBigNumber(stores[0].Number(slots[0].r), parts.plans[0].limbs, width);
  }
  report_work(run_work + join_work);
  return result;
}
