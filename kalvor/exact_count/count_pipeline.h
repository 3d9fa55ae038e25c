#pragma once
// The pipeline of the letter-by-letter count: the workers that run the tiles of one word
// over its numbers, sharing the limbs.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_plan.h"
#include "kalvor/exact_count/count_rotation.h"
#include "kalvor/exact_count/count_schedule.h"
#include "kalvor/exact_count/number_store.h"
#include "kalvor/exact_count/worker_signal.h"

namespace exact_count {

// Runs the tiles on one or more workers, which share the limbs, not the letters: worker k
// takes the k-th range of the active limbs in every tile, one tile behind worker k − 1 and
// starting from the carries that worker k − 1 left at the bottom of the range. So each
// worker's limbs stay in its own core's cache, and only one carry per letter crosses from
// core to core. All workers are busy at once, each in its own tile.
//
// The workers go at the pace of the slowest, so the ranges are sized by how fast each
// worker has been (see PlanBounds): cores are not equally fast when others share them,
// and a worker whose core is busy with other work gets fewer limbs. As the count grows the
// ranges grow, and their bounds move; limbs that change hands are taken over once their
// owner in the previous tile is done with them. The ranges have a least size, below which
// the hand-over costs more than the worker gains; upper workers whose range would be
// smaller stay idle until the count has grown.
//
// Two ways that look as if they would wait less were measured and lose (10^6 letters over
// 30 on 8 threads of a shared 15-core machine). Handing out each cell (a tile over a
// strip) to whichever worker is free balances the load by itself, but a cell whose
// numbers another core wrote last took about twice as long as one whose numbers were in
// the worker's own cache: the count took 1.3–1.6 times as long, and as long as here when
// each worker kept strips of its own and ran others' only when idle. Taking over limbs
// only once their owner is done with them, never waiting for it, starves the lower
// workers: being ahead of the one above, they never find the limbs ready, the top worker
// is left with all the growth, and the count took about twice as long.
class Pipeline {
 public:
  Pipeline(std::string_view word, const CountPlan& plan, const NumberStore& store,
           StepKernels kernels, std::size_t workers);

  // Lets the helpers start.
  void Begin() { begun_.Publish(1); }

  // Stops every worker at its next wait.
  void Cancel();

  // Worker 0, on the calling thread. `on_done()` is called after each of its tiles.
  void RunFirst(const std::function<void()>& on_done) { Run(0, on_done); }

  // Worker k, as a task of the count's pool, once Begin has been called.
  void RunHelper(std::size_t k) {
    if (!begun_.WaitFor(1, cancelled_)) return;
    Run(k, [] {});
  }

  // On the calling thread, while other threads run every worker: waits for the whole word
  // and calls `on_tile()` whenever another tile is done throughout. False when cancelled.
  bool Follow(const std::function<void()>& on_tile);

  // Letters counted in full: those of the latest tile whose top strip is done. The top
  // strip is the last of a tile to be done, as each worker follows the one below.
  std::size_t LettersDone() const {
    const std::uint64_t known = top_.load(std::memory_order_acquire);
    // The high half holds a tile's number, which was a size_t (see Mark).
    return known == kNoTop ? 0 : End(static_cast<std::size_t>(known >> 32));
  }

  // Where R and every Last[c] are once the word is done. Worker 0's rotation has then
  // passed every letter.
  FinalSlots Final() const {
    const Rotation& rotation = worker_[0]->rotation;
    return {rotation.R(), rotation.Last()};
  }

 private:
  // Tiles of carries that a worker may be ahead of the one above it.
  static constexpr std::size_t kRingTiles = 8;

  // One worker's view: the rotation replayed letter by letter, a tile's steps, the carries
  // handed from strip to strip, the carries it receives from the worker below, and how far
  // it is.
  struct Worker {
    explicit Worker(const Pipeline& pipeline)
        : p(pipeline),
          rotation(pipeline.plan_.slot_of_letter, pipeline.plan_.numbers),
          steps(pipeline.plan_.tile_steps),
          carries(pipeline.plan_.tile_steps, 0) {}

    // Advances the rotation over the tile's letters and keeps their steps; returns how
    // many there are.
    std::size_t StepsOf(std::size_t tile);

    // Runs the tile's steps over limbs [a, a + count); `carry_in`, when given, holds the
    // carries into limb a and receives those out of the strip's top.
    // A letter's step stops at the limbs it can have reached: above them every number it
    // reads or writes is zero, and no carry leaves them (see LimbsFor).
    // Returns the limb steps it took.
    std::size_t Strip(std::size_t a, std::size_t count, std::size_t tile_steps,
                      std::int32_t* carry_in);

    const Pipeline& p;
    Rotation rotation;
    std::vector<Rotation::Step> steps;
    std::vector<std::int32_t> carries;
    std::vector<std::int32_t> ring;  // from the worker below, kRingTiles tiles
    Signal done;                     // tiles finished, carries for the worker above included
    Signal limbs;                    // Mark of the tile and limb reached
    // Picoseconds per limb step in this worker's recent tiles, 0 until measured; read by
    // worker 0 when it plans the ranges.
    std::atomic<std::uint32_t> pace{0};
  };

  // The limbs of a tile and how they are shared: worker k takes [split[k], split[k + 1])
  // within the active limbs. The bounds rise with k, and only the top ranges are empty.
  struct Bounds {
    std::size_t active = 0;
    std::uint64_t known = kNoTop;  // the top that the plan took, see PlanActive
    std::size_t planned = 0;       // the limbs the ranges were last sized for
    const std::uint32_t* split = nullptr;
    std::size_t Split(std::size_t k) const { return std::min<std::size_t>(split[k], active); }
  };

  void Run(std::size_t k, const std::function<void()>& on_done);

  // The ranges are whole vectors and no smaller than kRangeLimbs; the top ones are empty
  // while the count is small. They are sized only every few tiles, with room for the
  // growth until then (the top range starts smaller and fills up), because moving a bound
  // up makes the worker below wait for the one above to hand over limbs: in between, a
  // worker may run up to kRingTiles tiles ahead of the one above. The room costs the other
  // workers as much, so the tiles between resizes take no more than 1/32 of the word.
  Bounds PlanBounds(std::size_t tile, const Bounds& previous);

  void Share(std::size_t limbs, std::uint32_t* split);

  // Keeps a running mean of the worker's picoseconds per limb step.
  static void MeasurePace(Worker& w, std::chrono::steady_clock::duration spent, std::size_t work);

  // Before worker k runs a strip below limb b in `tile` + 1: the workers above that held
  // those limbs in `tile` must be done with them.
  bool AwaitOwners(std::size_t k, std::size_t tile, const Bounds& bounds, std::size_t b,
                   std::size_t workers) const;

  std::size_t End(std::size_t tile) const { return plan_.TileEnd(tile); }

  // Limbs that can be non-zero during a tile. The count is below 2^letters; when the top
  // limb k of an earlier R is known, R was below 8 × 10^(8(k + 1)) (no limb exceeds
  // 8 × 10^8) and at most doubled with every letter since. One limb more than that bound
  // needs, plus one for rounding, keeps every carry out of the top at 0 (see LimbsFor).
  // The top strip is rounded up to whole vectors; the limbs beyond are zero and stay zero.
  // The active limbs never shrink.
  std::size_t PlanActive(std::size_t tile, std::size_t previous, std::uint64_t known) const {
    return std::min(std::max(LimbsAfter(End(tile), known), previous), plan_.limbs);
  }

  // Limbs that can be non-zero in any number after the first `letters` letters, given the
  // `known` top of an earlier tile (or none).
  std::size_t LimbsAfter(std::size_t letters, std::uint64_t known) const;

  // Keeps the top of the latest tile whose top is known.
  void PublishTop(std::size_t tile, std::int64_t top);

  // The highest non-zero limb in [from, to), or from − 1 (at least 0) when there is none.
  static std::int64_t TopLimb(const std::int32_t* number, std::size_t from, std::size_t to);

  // Worker k's slot of carries for a tile.
  std::int32_t* Ring(std::size_t k, std::size_t tile) const {
    return worker_[k]->ring.data() + (tile % kRingTiles) * plan_.tile_steps;
  }

  static constexpr std::uint64_t kNoTop = ~std::uint64_t{0};

  std::string_view word_;
  const CountPlan& plan_;
  const NumberStore& store_;
  StepKernels kernels_;
  const std::size_t workers_;
  std::vector<std::unique_ptr<Worker>> worker_;
  // Written by worker 0 before it finishes the tile, read by the others after.
  std::vector<Bounds> bounds_;
  std::vector<std::uint32_t> splits_;  // each tile's Bounds::split, workers_ + 1 bounds
  std::vector<std::uint32_t> paces_;   // worker 0's copy of the workers' paces
  std::atomic<std::uint64_t> top_{kNoTop};
  std::atomic<bool> cancelled_{false};
  Signal begun_;
};

}  // namespace exact_count
