#include "kalvor/exact_count/count_subsequences_big.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kalvor/exact_count/count_both_ends.h"
#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_progress.h"
#include "kalvor/exact_count/count_schedule.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/task_pool.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/threads.h"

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

// The words the letter-by-letter count runs over, their plans and their memory.
// A word counted from both ends is counted in two parts: the first half from the front and
// the rest from the back (count_both_ends.h).
struct Parts {
  Parts(std::string_view word, const exact_count::Letters& letters, bool both_ends) {
    if (both_ends) {
      const std::size_t front = word.size() / 2;
      back.assign(word.rbegin(), word.rend() - static_cast<std::ptrdiff_t>(front));
      words = {word.substr(0, front), back};
      for (std::string_view w : words) {
        plans.push_back(exact_count::PlanCount(w.size(), exact_count::LettersOf(w)));
      }
    } else {
      words = {word};
      plans.push_back(exact_count::PlanCount(word.size(), letters));
    }
  }
  bool BothEnds() const { return words.size() == 2; }
  std::size_t Memory(std::size_t threads) const { return PlansMemory(plans, back.size(), threads); }

  // The numbers of the runs with these plans, the copy of the back part and the join.
  static std::size_t PlansMemory(const std::vector<exact_count::CountPlan>& plans,
                                 std::size_t back_bytes, std::size_t threads) {
    std::size_t bytes = back_bytes;
    for (const exact_count::CountPlan& plan : plans) {
      bytes += exact_count::NumberStore::Bytes(plan.numbers, plan.limbs);
    }
    if (plans.size() == 2) {
      bytes += exact_count::JoinEndsMemory(plans[0].limbs, plans[1].limbs, threads);
    }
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

// What the letter-by-letter count checks: its numbers, the join's GMP numbers and scratch,
// the result and the helpers' stacks, and the reserve for GMP where the join multiplies.
exact_count::TCountNeed NeedOf(const Parts& parts, std::size_t n, std::size_t threads) {
  const std::size_t work = parts.Memory(threads) + BigCountWidth(n) * sizeof(std::int32_t) +
                           platform::HelperThreadsMemory(threads);
  if (!parts.BothEnds()) return {work, 0};
  return exact_count::WithGmpReserve(work);
}

// The most threads, up to `threads`, whose product tree fits in the memory available: its
// need grows with the products in flight (10^9 letters over 4: 3.8 GB on one thread, 14.2
// GB on 15), so a word that would be refused on all of them is counted on fewer. One when
// none fits, whose need the check then refuses. The need rises with the threads, so the
// search halves.
std::size_t TreeThreadsThatFit(std::size_t n, std::size_t sigma, std::size_t threads) {
  const auto need = [&](std::size_t t) {
    return exact_count::ProductTreeNeed(n, sigma, t).Total();
  };
  if (threads <= 1) return threads;
  const std::size_t most = need(threads);
  if (most <= platform::kUncheckedNeed) return threads;
  const std::size_t available = platform::AvailableMemory();
  if (most <= available) return threads;
  std::size_t fits = 1;        // the answer when nothing more fits
  std::size_t over = threads;  // does not fit
  while (over - fits > 1) {
    const std::size_t middle = fits + (over - fits) / 2;
    (need(middle) <= available ? fits : over) = middle;
  }
  return fits;
}

}  // namespace

std::size_t CountSubsequencesBigMemory(std::string_view word, const TCountOptions& options) {
  const exact_count::Letters letters = exact_count::LettersOf(word);
  const exact_count::CountChoice choice =
      exact_count::ChooseCount(word.size(), letters.different, platform::UsableCpus(), options);
  if (choice.method == TCountMethod::kProductTree) {
    const std::size_t threads = TreeThreadsThatFit(word.size(), letters.different, choice.threads);
    return exact_count::ProductTreeNeed(word.size(), letters.different, threads).Total();
  }
  const Parts parts(word, letters, choice.method == TCountMethod::kLetterByLetterFromBothEnds);
  return NeedOf(parts, word.size(), choice.threads).Total();
}

std::size_t CountSubsequencesBigMemory(std::size_t n, std::size_t different) {
  const exact_count::CountChoice choice =
      exact_count::ChooseCount(n, different, platform::UsableCpus(), TCountOptions{});
  if (choice.method == TCountMethod::kProductTree) {
    const std::size_t threads = TreeThreadsThatFit(n, different, platform::UsableCpus());
    return exact_count::ProductTreeNeed(n, different, threads).Total();
  }
  // Any `different` letters take the same room; each part may hold all of them.
  exact_count::Letters letters;
  letters.different = different;
  for (std::size_t c = 0; c < different; ++c) {
    letters.seen[c] = true;
    letters.slot[c] = static_cast<std::uint8_t>(c);
  }
  std::vector<exact_count::CountPlan> plans;
  std::size_t back = 0;
  if (choice.method == TCountMethod::kLetterByLetterFromBothEnds) {
    back = n - n / 2;
    plans = {exact_count::PlanCount(n / 2, letters), exact_count::PlanCount(back, letters)};
  } else {
    plans = {exact_count::PlanCount(n, letters)};
  }
  // As NeedOf counts it.
  const std::size_t work = Parts::PlansMemory(plans, back, choice.threads) +
                           BigCountWidth(n) * sizeof(std::int32_t) +
                           platform::HelperThreadsMemory(choice.threads);
  return plans.size() == 2 ? exact_count::WithGmpReserve(work).Total() : work;
}

namespace {

// The count; `word_read`, when set, is called once nothing will read the word again.
BigNumber Count(std::string_view word, const TCountProgress& progress, const TCountOptions& options,
                const std::function<void()>& word_read) {
  const std::size_t n = word.size();
  const exact_count::Letters letters = exact_count::LettersOf(word);
  const exact_count::CountChoice choice =
      exact_count::ChooseCount(n, letters.different, platform::UsableCpus(), options);
  if (choice.method == TCountMethod::kProductTree) {
    return exact_count::CountByProductTree(word, letters, progress,
                                           TreeThreadsThatFit(n, letters.different, choice.threads),
                                           word_read);
  }
  if (const char* reason = exact_count::KernelUnavailableReason(options.kernel)) {
    throw platform::Exception(std::string("CountSubsequencesBig: ") + reason);
  }
  const exact_count::StepKernels kernels = exact_count::ChooseKernels(options.kernel);
  const std::size_t width = BigCountWidth(n);
  const std::size_t threads = choice.threads;
  const Parts parts(word, letters, choice.method == TCountMethod::kLetterByLetterFromBothEnds);
  const exact_count::TCountNeed need = NeedOf(parts, n, threads);
  platform::RequireMemory(need.Total());
  const exact_count::TGmpMemoryScope gmp(need.reserve);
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

  // Every letter occurs in both parts at most: the join's products, bounded above.
  const double join_work =
      parts.BothEnds()
          ? exact_count::JoinWork(std::min(parts.plans[0].numbers, parts.plans[1].numbers) - 1,
                                  parts.plans[0].limbs)
          : 0.0;
  std::vector<std::size_t> run_letters;
  for (std::string_view w : parts.words) run_letters.push_back(w.size());
  const TCountProgress checked = gmp.StoppingWhenShort(progress);
  exact_count::LetterByLetterProgress report(checked, n, run_letters, join_work);
  // One set of threads for the whole count: the runs' workers, then the join's parts.
  exact_count::TaskPool pool(threads, {});
  const std::vector<exact_count::FinalSlots> slots = exact_count::RunSchedules(
      runs, kernels, pool, [&](std::span<const std::size_t> counted) { report.Runs(counted); });
  if (word_read) word_read();  // the ends' numbers are all the rest needs
  BigNumber result;
  if (parts.BothEnds()) {
    result = exact_count::JoinEnds(EndOf(parts.plans[0], stores[0], slots[0]),
                                   EndOf(parts.plans[1], stores[1], slots[1]), width, pool,
                                   [&](double done) { report.Join(done); });
  } else {
    result = ToBigNumber(stores[0].Number(slots[0].r), parts.plans[0].limbs, width);
  }
  report.Finish();
  return result;
}

}  // namespace

BigNumber CountSubsequencesBig(std::string_view word, const TCountProgress& progress) {
  return Count(word, progress, TCountOptions{}, {});
}

BigNumber CountSubsequencesBig(std::string_view word, const TCountProgress& progress,
                               const TCountOptions& options) {
  return Count(word, progress, options, {});
}

BigNumber CountSubsequencesBigReleasing(std::string& word, const TCountProgress& progress) {
  // Called from whichever thread read the last of it; the caller's thread waits in the
  // count meanwhile and touches the word no more.
  return Count(word, progress, TCountOptions{}, [&word] { std::string().swap(word); });
}
