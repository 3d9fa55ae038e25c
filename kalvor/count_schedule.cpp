#include "kalvor/count_schedule.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/errors.h"

// - The new R goes into a spare number and three pointers rotate (the spare becomes the
//   new R, the old R becomes Last[c], the old Last[c] the spare): nothing is copied, and
//   the inputs stay intact while they are read. Each number carries a bound on its limbs;
//   a step whose result stays within kStoreBound is a plain one, the others normalise.
//   About three steps in five need no carries.
// - Only the limbs the count can have reached take part; the limbs above are zero in
//   every number (see LimbsFor). After i letters the count is below 2^i; over few
//   different letters it grows much more slowly, so each tile also starts from the top
//   limb R had at the end of an earlier tile (see TileScheduler::PlanActive).
// - Cache blocking: a tile of consecutive letters is run over one strip of limbs before
//   the next strip, so the strips of all numbers stay in the core's cache. The strip
//   below hands each normalising step's carry to the strip above.
// - Long words use two threads, which share the limbs (see TileScheduler).

namespace exact_count {

namespace {

constexpr std::size_t kStripBytes = 128 * 1024;
// Below this length a second thread costs more than it saves.
constexpr std::size_t kThreadsFrom = 200000;

double Log10e8Of2() { return std::log(2.0) / std::log(1e8); }

// Limbs that can be non-zero in any number after `steps` letters. A plain step keeps the
// limbs above its inputs' at zero. A normalising step leaves limbs of at most about
// 10^8/2; if the top limb of the result within [0, s) sent a carry up, the value would be
// at least about 10^(8s)/2. The count is below 2^steps, so one limb more than the value
// needs, plus one for rounding of the logarithm, leaves every carry out of the top at 0.
std::size_t LimbsFor(std::size_t steps) {
  return static_cast<std::size_t>(static_cast<double>(steps) * Log10e8Of2()) + 2;
}
std::size_t ActiveLimbs(std::size_t steps, std::size_t limbs) {
  return std::min(LimbsFor(steps), limbs);
}

std::size_t RoundUp(std::size_t limbs) {
  return (limbs + kVectorLimbs - 1) / kVectorLimbs * kVectorLimbs;
}

// Which number is R, which the spare and which Last[c], and how large the limbs of each
// may be; advanced letter by letter.
class Rotation {
 public:
  struct Step {
    std::uint16_t out, r, l;
    bool normalise;
  };
  Rotation(const std::array<std::uint16_t, 256>& slot_of_letter, std::size_t numbers)
      : last_(slot_of_letter), bound_(numbers, 0) {
    bound_[r_] = 1;  // R = 1, every other number 0
  }

  Step Next(unsigned char c) {
    const std::uint16_t l = last_[c];
    const std::int64_t bound = 2 * bound_[r_] + bound_[l];
    const Step step{spare_, r_, l, bound > kStoreBound};
    bound_[spare_] = step.normalise ? kNormalBound : bound;
    spare_ = l;
    last_[c] = r_;
    r_ = step.out;
    return step;
  }
  std::uint16_t R() const { return r_; }

 private:
  std::array<std::uint16_t, 256> last_;
  std::vector<std::int64_t> bound_;
  std::uint16_t r_ = 0, spare_ = 1;
};

// Progress of the high worker: the tile it is in (high half) and the limb below which that
// tile is done (low half); kAllLimbs once the tile is finished.
constexpr std::uint64_t kAllLimbs = 0xFFFFFFFFu;
inline std::uint64_t HighProgress(std::size_t tile, std::uint64_t limbs) {
  return (static_cast<std::uint64_t>(tile) << 32) | limbs;
}

// Runs the tiles. With two workers they share the limbs, not the letters: the low worker
// takes the limbs below the split in every tile, the high worker the limbs above it one
// tile later, starting from the carries the low one left at the split. So each worker's
// limbs stay in its own core's cache, and only one carry per letter crosses between the
// cores. The split sits at half the active limbs and only moves up; limbs that change
// hands are taken over once the high worker is done with them.
class TileScheduler {
 public:
  TileScheduler(std::string_view word, const CountPlan& plan, const NumberStore& store,
                StepKernels kernels, bool two_workers)
      : word_(word),
        plan_(plan),
        store_(store),
        kernels_(kernels),
        two_workers_(two_workers),
        active_(plan.tiles),
        split_(plan.tiles),
        top_(plan.tiles, -1) {
    if (two_workers_) carry_ring_.assign(2 * plan_.tile_steps, 0);
  }

  // The low worker, on the calling thread (all limbs when it is alone). `on_done(letters)`
  // is called after each of its tiles with the number of letters counted in full so far.
  void RunLowWorker(const std::function<void(std::size_t)>& on_done) {
    Worker w(*this);
    std::size_t previous_split = 0;
    std::size_t previous_active = 0;
    KnownTop known;
    for (std::size_t tile = 0; tile < plan_.tiles; ++tile) {
      const std::size_t steps = w.StepsOf(tile);
      if (two_workers_) LatestTopFromHigh(known);
      const std::size_t active = PlanActive(tile, previous_active, known);
      const std::size_t split = two_workers_ ? RoundUp(active / 2) : active;
      active_[tile] = active;
      split_[tile] = split;
      previous_active = active;
      for (std::size_t a = 0; a < split; a += plan_.strip) {
        const std::size_t b = std::min(a + plan_.strip, split);
        if (two_workers_ && tile > 0 && b > previous_split) WaitHigh(HighProgress(tile - 1, b));
        w.Strip(a, RoundUp(b - a), steps, a == 0 ? nullptr : w.carries.data());
      }
      previous_split = split;
      if (two_workers_) {
        // The high worker copies its carries at the start of a tile; the slot used two
        // tiles ago must have been copied.
        if (tile >= 2) WaitHigh(HighProgress(tile - 2, 0));
        std::copy_n(w.carries.begin(), steps, Ring(tile));
        low_tiles_done_.store(tile + 1, std::memory_order_release);
        on_done(LettersDoneHigh());
      } else {
        known = {static_cast<std::int64_t>(tile),
                 TopLimb(store_.Number(w.rotation.R()), LastStrip(0, active), active)};
        on_done(End(tile));
      }
    }
  }

  // The high worker, on its own thread.
  void RunHighWorker() {
    Worker w(*this);
    for (std::size_t tile = 0; tile < plan_.tiles; ++tile) {
      const std::size_t steps = w.StepsOf(tile);
      while (low_tiles_done_.load(std::memory_order_acquire) <= tile) Pause();
      const std::size_t active = active_[tile];
      const std::size_t split = split_[tile];
      std::copy_n(Ring(tile), steps, w.carries.begin());
      high_progress_.store(HighProgress(tile, split), std::memory_order_release);
      for (std::size_t a = split; a < active; a += plan_.strip) {
        const std::size_t b = std::min(a + plan_.strip, active);
        w.Strip(a, RoundUp(b - a), steps, w.carries.data());
        if (b == active) {
          // The top of R, while no one else may touch this strip: it bounds the count
          // for the low worker's later tiles.
          top_[tile] = TopLimb(store_.Number(w.rotation.R()), a, active);
        }
        high_progress_.store(HighProgress(tile, b), std::memory_order_release);
      }
      high_progress_.store(HighProgress(tile, kAllLimbs), std::memory_order_release);
    }
  }

  std::uint16_t FinalR() const {
    Rotation rotation(plan_.slot_of_letter, plan_.numbers);
    for (char ch : word_) rotation.Next(static_cast<unsigned char>(ch));
    return rotation.R();
  }

 private:
  // One worker's view: the rotation replayed letter by letter, a tile's steps and the
  // carries handed from strip to strip.
  struct Worker {
    explicit Worker(const TileScheduler& scheduler)
        : t(scheduler),
          rotation(scheduler.plan_.slot_of_letter, scheduler.plan_.numbers),
          steps(scheduler.plan_.tile_steps),
          carries(scheduler.plan_.tile_steps, 0) {}

    // Advances the rotation over the tile's letters and keeps their steps; returns how
    // many there are.
    std::size_t StepsOf(std::size_t tile) {
      const std::size_t begin = tile * t.plan_.tile_steps;
      const std::size_t end = t.End(tile);
      for (std::size_t i = begin; i < end; ++i) {
        steps[i - begin] = rotation.Next(static_cast<unsigned char>(t.word_[i]));
      }
      return end - begin;
    }

    // Runs the tile's steps over limbs [a, a + count); `carry_in`, when given, holds the
    // carries into limb a and receives those out of the strip's top.
    void Strip(std::size_t a, std::size_t count, std::size_t tile_steps, std::int32_t* carry_in) {
      for (std::size_t i = 0; i < tile_steps; ++i) {
        const Rotation::Step& s = steps[i];
        std::int32_t* out = t.store_.Number(s.out) + a;
        const std::int32_t* r = t.store_.Number(s.r) + a;
        const std::int32_t* l = t.store_.Number(s.l) + a;
        if (s.normalise) {
          carries[i] = t.kernels_.normalising(out, r, l, count, carry_in ? carry_in[i] : 0);
        } else {
          t.kernels_.plain(out, r, l, count);
        }
      }
    }

    const TileScheduler& t;
    Rotation rotation;
    std::vector<Rotation::Step> steps;
    std::vector<std::int32_t> carries;
  };

  std::size_t End(std::size_t tile) const {
    return std::min(plan_.n, (tile + 1) * plan_.tile_steps);
  }
  // The highest non-zero limb of R at the end of a finished tile, when known.
  struct KnownTop {
    std::int64_t tile = -1;
    std::int64_t top = 0;
  };

  // Limbs that can be non-zero during a tile. The count is below 2^letters; when the top
  // limb k of an earlier R is known, R was below 8 × 10^(8(k + 1)) (no limb exceeds
  // 8 × 10^8) and at most doubled with every letter since. One limb more than that bound
  // needs, plus one for rounding, keeps every carry out of the top at 0 (see LimbsFor).
  // The top strip is rounded up to whole vectors; the limbs beyond are zero and stay zero.
  // The active limbs never shrink, so the split only moves up.
  std::size_t PlanActive(std::size_t tile, std::size_t previous, const KnownTop& known) const {
    std::size_t limbs = ActiveLimbs(End(tile), plan_.limbs);
    if (known.tile >= 0) {
      const std::size_t letters = End(tile) - End(static_cast<std::size_t>(known.tile));
      const auto growth = static_cast<std::size_t>(static_cast<double>(letters + 3) * Log10e8Of2());
      limbs = std::min(limbs, static_cast<std::size_t>(known.top) + 3 + growth);
    }
    return std::min(std::max(limbs, previous), plan_.limbs);
  }

  // The latest top that the high worker has published with a finished tile.
  void LatestTopFromHigh(KnownTop& known) const {
    const std::uint64_t progress = high_progress_.load(std::memory_order_acquire);
    const auto tile = static_cast<std::int64_t>(progress >> 32);
    std::int64_t finished = (progress & kAllLimbs) == kAllLimbs ? tile : tile - 1;
    for (; finished > known.tile; --finished) {
      if (top_[finished] >= 0) {
        known = {finished, top_[finished]};
        return;
      }
    }
  }

  std::size_t LastStrip(std::size_t from, std::size_t active) const {
    return active == 0 ? 0 : from + (active - 1 - from) / plan_.strip * plan_.strip;
  }

  // The highest non-zero limb in [from, to), or from − 1 (at least 0) when there is none.
  static std::int64_t TopLimb(const std::int32_t* number, std::size_t from, std::size_t to) {
    for (std::size_t j = to; j > from; --j) {
      if (number[j - 1] != 0) return static_cast<std::int64_t>(j - 1);
    }
    return from == 0 ? 0 : static_cast<std::int64_t>(from) - 1;
  }
  std::int32_t* Ring(std::size_t tile) {
    return carry_ring_.data() + (tile % 2) * plan_.tile_steps;
  }

  // Letters counted in full: those of the last tile the high worker has finished.
  std::size_t LettersDoneHigh() const {
    const std::uint64_t progress = high_progress_.load(std::memory_order_acquire);
    const std::size_t tile = progress >> 32;
    const bool finished = (progress & kAllLimbs) == kAllLimbs;
    if (finished) return End(tile);
    return tile == 0 ? 0 : End(tile - 1);
  }

  void WaitHigh(std::uint64_t wanted) const {
    while (high_progress_.load(std::memory_order_acquire) < wanted) Pause();
  }
  static void Pause() {
#if defined(__x86_64__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
  }

  std::string_view word_;
  const CountPlan& plan_;
  const NumberStore& store_;
  StepKernels kernels_;
  bool two_workers_;
  std::vector<std::int32_t> carry_ring_;
  // Written by the low worker before it finishes the tile, read by the high one after.
  std::vector<std::size_t> active_, split_;
  // Written by the high worker before it finishes the tile, read by the low one after.
  std::vector<std::int64_t> top_;
  alignas(64) std::atomic<std::size_t> low_tiles_done_{0};
  alignas(64) std::atomic<std::uint64_t> high_progress_{0};
};

// Numbers a whole number of pages apart would put the limbs a step reads and writes on
// the same offset within a page, which the processor takes for a possible overlap and
// stalls on; an odd number of cache lines beyond whole pages spreads them out.
std::size_t Stride(std::size_t limbs) { return (limbs + 1023) / 1024 * 1024 + 272; }

}  // namespace

CountPlan PlanCount(std::string_view word) {
  CountPlan plan;
  plan.n = word.size();
  plan.limbs = LimbsFor(word.size());
  std::array<bool, 256> seen{};
  for (char ch : word) seen[static_cast<unsigned char>(ch)] = true;
  // Slots 0 and 1 are R and the spare; each letter that occurs gets its own.
  std::uint16_t next = 2;
  for (std::size_t c = 0; c < 256; ++c) {
    if (seen[c]) plan.slot_of_letter[c] = next++;
  }
  plan.numbers = next;
  // The strips of all numbers together should stay well inside a core's L2 cache, and a
  // long word should have enough strips for two threads to overlap.
  const std::size_t strip =
      std::min(kStripBytes / sizeof(std::int32_t) / plan.numbers, plan.limbs / 16);
  plan.strip = std::max<std::size_t>(strip / kVectorLimbs * kVectorLimbs, 256);
  // With many different letters each number's strip is used only now and then; longer
  // tiles use it more often while it is in the cache.
  plan.tile_steps = std::clamp<std::size_t>(32 * plan.numbers, 1024, 8192);
  plan.tiles = (plan.n + plan.tile_steps - 1) / plan.tile_steps;
  return plan;
}

NumberStore::NumberStore(std::size_t numbers, std::size_t limbs) : stride_(Stride(limbs)) {
  block_.reset(static_cast<std::int32_t*>(std::calloc(Bytes(numbers, limbs), 1)));
  if (!block_) throw platform::EOutOfMemory();
  auto address = reinterpret_cast<std::uintptr_t>(block_.get());
  base_ = reinterpret_cast<std::int32_t*>((address + 63) & ~std::uintptr_t{63});
}

std::size_t NumberStore::Bytes(std::size_t numbers, std::size_t limbs) {
  return numbers * Stride(limbs) * sizeof(std::int32_t) + 64;
}

void NumberStore::FreeDeleter::operator()(void* p) const { std::free(p); }

std::uint16_t RunSchedule(std::string_view word, const CountPlan& plan, const NumberStore& store,
                          StepKernels kernels, int max_threads,
                          const std::function<void(std::size_t letters)>& on_progress) {
  const bool two_workers =
      word.size() >= kThreadsFrom && max_threads > 1 && std::thread::hardware_concurrency() > 1;
  TileScheduler scheduler(word, plan, store, kernels, two_workers);
  if (!two_workers) {
    scheduler.RunLowWorker(on_progress);
  } else {
    std::thread high([&] { scheduler.RunHighWorker(); });
    scheduler.RunLowWorker(on_progress);
    high.join();
  }
  return scheduler.FinalR();
}

}  // namespace exact_count
