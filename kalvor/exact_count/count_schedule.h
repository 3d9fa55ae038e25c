#pragma once
// The order in which the letter-by-letter count runs its steps: how the workers share the
// limbs, how the threads are shared among the runs of a count, and the runs themselves
// (count_pipeline.cpp). The rotation of the numbers is count_rotation.h, their layout
// count_plan.h and number_store.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_plan.h"
#include "kalvor/exact_count/number_store.h"

namespace exact_count {

class TaskPool;  // task_pool.h

// How the workers of a run share `limbs` limbs in a tile: worker k takes [split[k],
// split[k + 1]). As many workers share as get a least range each (kRangeLimbs), in
// proportion to their speed: `paces` holds each worker's picoseconds per limb step, 0
// where not yet measured (taken as the median), each taken within half and twice the
// median.
// The bounds are whole vectors and rise with k; those of the workers that get no limbs,
// and split[paces.size()], are the largest std::uint32_t. `split` has one entry more than
// `paces`.
void ShareLimbs(std::size_t limbs, std::span<const std::uint32_t> paces,
                std::span<std::uint32_t> split);

// A word run letter by letter over numbers of its own, which hold R = 1 and zeros.
struct ScheduleRun {
  std::string_view word;
  const CountPlan* plan = nullptr;
  const NumberStore* store = nullptr;
};

// Where the numbers of a run are after its last letter: the index of R, and of Last[c]
// for each letter c of the run's word.
struct FinalSlots {
  std::uint16_t r = 0;
  std::array<std::uint16_t, 256> last{};
};

// How the LetterByLetterThreads() of the runs' letters together, at most `threads`, are shared
// among them: the limbs about evenly. All zero when there are fewer workers than runs: the runs
// then go one after another on the calling thread.
std::vector<std::size_t> WorkersPerRun(std::span<const ScheduleRun> runs, std::size_t threads);

// Runs every letter of each run over its store, the runs side by side on the calling
// thread and the threads of `pool` (their WorkersPerRun() for pool.Threads()); a pool
// whose threads the system refused runs them on those there are. After each tile
// `on_progress(letters)` is called on the calling thread with the number of letters of
// each run counted in full so far; if it throws, the other workers are stopped and waited
// for before the exception leaves. Returns where each run's numbers are.
std::vector<FinalSlots> RunSchedules(
    std::span<const ScheduleRun> runs, StepKernels kernels, TaskPool& pool,
    const std::function<void(std::span<const std::size_t> letters)>& on_progress);

}  // namespace exact_count
