#pragma once
// The order in which the exact count runs its steps: which numbers each letter reads and
// writes (the rotation), how the numbers are laid out in memory (the plan and the store),
// and the tiles of letters and strips of limbs the workers run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_kernels.h"

namespace exact_count {

class TaskPool;  // task_pool.h

// Where the numbers go and how the work is cut: R and a spare plus one Last[c] for each
// letter c that occurs, `limbs` limbs of 10^8 each; tiles of `tile_steps` letters, the
// last few of a long word cut shorter (`tail_steps` letters from tile `head_tiles` on),
// each run over strips of `strip` limbs.
struct CountPlan {
  std::size_t n = 0;
  std::size_t limbs = 0;
  std::size_t strip = 0;
  std::size_t tiles = 0;
  std::size_t tile_steps = 0;
  std::size_t head_tiles = 0;
  std::size_t tail_steps = 0;
  std::size_t numbers = 0;
  std::array<std::uint16_t, 256> slot_of_letter{};

  // The first letter of a tile, and the end of its letters.
  std::size_t TileBegin(std::size_t tile) const {
    if (tile <= head_tiles) return tile * tile_steps;
    return head_tiles * tile_steps + (tile - head_tiles) * tail_steps;
  }
  std::size_t TileEnd(std::size_t tile) const {
    const std::size_t end = TileBegin(tile + 1);
    return end < n ? end : n;
  }
};

// The plan for a word of n letters with these letters.
CountPlan PlanCount(std::size_t n, const Letters& letters);

// The numbers, zero-filled. calloc leaves untouched pages unmapped, so the high limbs cost
// nothing until the count grows into them.
class NumberStore {
 public:
  // Raises platform::EOutOfMemory when the block cannot be had.
  NumberStore(std::size_t numbers, std::size_t limbs);
  std::int32_t* Number(std::size_t index) const { return base_ + index * stride_; }

  static std::size_t Bytes(std::size_t numbers, std::size_t limbs);

  // Large stores (kLargeStoreBytes) are kept on large pages where the system has them, and
  // are worth mapping before the count.
  bool Large() const { return bytes_ >= tuning::kLargeStoreBytes; }
  // Maps the `part`-th of `parts` equal parts of the block, where the system can.
  void Populate(std::size_t part, std::size_t parts) const;

 private:
  struct FreeDeleter {
    void operator()(void* p) const;
  };
  std::unique_ptr<std::int32_t, FreeDeleter> block_;
  std::int32_t* base_ = nullptr;
  std::size_t bytes_;
  std::size_t stride_;
};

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
