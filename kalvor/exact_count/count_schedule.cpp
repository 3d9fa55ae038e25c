#include "kalvor/exact_count/count_schedule.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kalvor/exact_count/task_pool.h"
#include "platform/errors.h"
#include "platform/threads.h"

// - The new R goes into a spare number and three pointers rotate (the spare becomes the
//   new R, the old R becomes Last[c], the old Last[c] the spare): nothing is copied, and
//   the inputs stay intact while they are read. Each number carries a bound on its limbs;
//   a step whose result stays within kStoreBound is a plain one, the others normalise.
//   About three steps in five need no carries.
// - Only the limbs the count can have reached take part; the limbs above are zero in
//   every number (see LimbsFor). After i letters the count is below 2^i; over few
//   different letters it grows much more slowly, so each tile also starts from the top
//   limb R had at the end of an earlier tile (see Pipeline::PlanActive).
// - Cache blocking: a tile of consecutive letters is run over one strip of limbs before
//   the next strip, so the strips of all numbers stay in the core's cache. The strip
//   below hands each normalising step's carry to the strip above.
// - Long words use several threads, which share the limbs (see Pipeline).

namespace exact_count {

namespace {

constexpr std::size_t kStripBytes = 128 * 1024;
// The least range of limbs a worker takes: below it the hand-over between workers costs
// more than the worker saves.
constexpr std::size_t kRangeLimbs = 1024;
// A worker more for every so many limbs of the finished count: the ranges are small while
// the count is, and a worker that is idle for most of the count does not pay for itself
// (measured: a second worker pays from about 10^5 letters, eight from about 4·10^5).
constexpr std::size_t kLimbsPerWorker = 1536;
// Words of kTailFrom tiles or more have their last kTailTiles tiles cut in kTailCut each.
constexpr std::size_t kTailFrom = 16;
constexpr std::size_t kTailTiles = 8;
constexpr std::size_t kTailCut = 4;
// A tile's pace is measured from this many limb steps: below, the clock's own cost and
// resolution would show.
constexpr std::size_t kPaceWork = std::size_t{1} << 18;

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
    std::uint32_t limbs = 0;  // the limbs the letter can have reached, set per tile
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
  // The number that holds Last[c] for a letter c of the word.
  const std::array<std::uint16_t, 256>& Last() const { return last_; }

 private:
  std::array<std::uint16_t, 256> last_;
  std::vector<std::int64_t> bound_;
  std::uint16_t r_ = 0, spare_ = 1;
};

// A worker's place in a tile: the tile (high half) and the limb below which that tile is
// done (low half).
inline std::uint64_t Mark(std::size_t tile, std::uint64_t limbs) {
  return (static_cast<std::uint64_t>(tile) << 32) | limbs;
}

inline void Pause() {
#if defined(__x86_64__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// A count that one worker raises and others wait for. The value a waiter wants is usually
// about to arrive, so it spins briefly; then it sleeps in the kernel, so that on a busy
// machine a waiting worker leaves its core to one that has work.
class Signal {
 public:
  void Publish(std::uint64_t value) {
    value_.store(value, std::memory_order_release);
    Wake();
  }
  // Wakes the waiters to look again (at the value, or at a cancellation).
  void Wake() {
    generation_.fetch_add(1, std::memory_order_seq_cst);
    platform::WakeAll(generation_);
  }
  std::uint64_t Value() const { return value_.load(std::memory_order_acquire); }

  // Waits until the value reaches `wanted`; false when `cancelled` is set first.
  bool WaitFor(std::uint64_t wanted, const std::atomic<bool>& cancelled) const {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (Value() >= wanted) return true;
      Pause();
    }
    for (;;) {
      const std::uint32_t generation = generation_.load(std::memory_order_seq_cst);
      if (Value() >= wanted) return true;
      if (cancelled.load(std::memory_order_acquire)) return false;
      platform::WaitWhile(generation_, generation);
    }
  }

 private:
  // About 30 microseconds on the processors we measured: a small part of a tile, long
  // enough for a hand-over between running workers.
  static constexpr int kSpins = 1000;
  alignas(64) std::atomic<std::uint64_t> value_{0};
  std::atomic<std::uint32_t> generation_{0};
};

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
           StepKernels kernels, std::size_t workers)
      : word_(word),
        plan_(plan),
        store_(store),
        kernels_(kernels),
        workers_(workers),
        bounds_(plan.tiles),
        splits_(plan.tiles * (workers + 1)),
        paces_(workers) {
    // Everything the helpers need is allocated here, on the calling thread.
    for (std::size_t k = 0; k < workers; ++k) {
      worker_.push_back(std::make_unique<Worker>(*this));
      if (k > 0) worker_.back()->ring.assign(kRingTiles * plan_.tile_steps, 0);
    }
  }

  // Lets the helpers start.
  void Begin() { begun_.Publish(1); }

  // Stops every worker at its next wait.
  void Cancel() {
    cancelled_.store(true, std::memory_order_release);
    begun_.Wake();
    for (const auto& w : worker_) {
      w->done.Wake();
      w->limbs.Wake();
    }
  }

  // Worker 0, on the calling thread. `on_done()` is called after each of its tiles.
  template <typename OnDone>
  void RunFirst(OnDone&& on_done) {
    Run(0, on_done);
  }

  // Worker k, as a task of the count's pool, once Begin has been called.
  void RunHelper(std::size_t k) {
    if (!begun_.WaitFor(1, cancelled_)) return;
    auto ignore = [] {};
    Run(k, ignore);
  }

  // On the calling thread, while other threads run every worker: waits for the whole word
  // and calls `on_tile()` whenever another tile is done throughout. False when cancelled.
  template <typename OnTile>
  bool Follow(OnTile&& on_tile) {
    const Signal& top = worker_[workers_ - 1]->done;
    for (std::size_t tile = 0; tile < plan_.tiles; ++tile) {
      if (!top.WaitFor(tile + 1, cancelled_)) return false;
      on_tile();
    }
    return true;
  }

  // Letters counted in full: those of the latest tile whose top strip is done. The top
  // strip is the last of a tile to be done, as each worker follows the one below.
  std::size_t LettersDone() const {
    const std::uint64_t known = top_.load(std::memory_order_acquire);
    return known == kNoTop ? 0 : End(known >> 32);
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
    std::size_t StepsOf(std::size_t tile) {
      const std::size_t begin = p.plan_.TileBegin(tile);
      const std::size_t end = p.End(tile);
      for (std::size_t i = begin; i < end; ++i) {
        steps[i - begin] = rotation.Next(static_cast<unsigned char>(p.word_[i]));
      }
      return end - begin;
    }

    // Runs the tile's steps over limbs [a, a + count); `carry_in`, when given, holds the
    // carries into limb a and receives those out of the strip's top.
    // A letter's step stops at the limbs it can have reached: above them every number it
    // reads or writes is zero, and no carry leaves them (see LimbsFor).
    // Returns the limb steps it took.
    std::size_t Strip(std::size_t a, std::size_t count, std::size_t tile_steps,
                      std::int32_t* carry_in) {
      std::size_t work = 0;
      for (std::size_t i = 0; i < tile_steps; ++i) {
        const Rotation::Step& s = steps[i];
        if (s.limbs <= a) {
          carries[i] = 0;
          continue;
        }
        const std::size_t reach = std::min<std::size_t>(count, s.limbs - a);
        work += reach;
        std::int32_t* out = p.store_.Number(s.out) + a;
        const std::int32_t* r = p.store_.Number(s.r) + a;
        const std::int32_t* l = p.store_.Number(s.l) + a;
        if (s.normalise) {
          carries[i] = p.kernels_.normalising(out, r, l, reach, carry_in ? carry_in[i] : 0);
        } else {
          p.kernels_.plain(out, r, l, reach);
        }
      }
      return work;
    }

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

  template <typename OnDone>
  void Run(std::size_t k, OnDone& on_done) {
    Worker& w = *worker_[k];
    const std::size_t workers = workers_;
    Bounds previous;
    for (std::size_t tile = 0; tile < plan_.tiles; ++tile) {
      const std::size_t steps = w.StepsOf(tile);
      Bounds bounds;
      if (k == 0) {
        bounds = PlanBounds(tile, previous);
        bounds_[tile] = bounds;
      } else {
        // The plan of the tile and the carries into this range, from the worker below.
        if (!worker_[k - 1]->done.WaitFor(tile + 1, cancelled_)) return;
        bounds = bounds_[tile];
      }
      const std::size_t low = bounds.Split(k);
      const std::size_t high = bounds.Split(k + 1);
      const std::size_t begin = plan_.TileBegin(tile);
      for (std::size_t i = 0; i < steps; ++i) {
        w.steps[i].limbs = static_cast<std::uint32_t>(
            RoundUp(std::min(LimbsAfter(begin + i + 1, bounds.known), bounds.active)));
      }
      if (k > 0 && low < high) std::copy_n(Ring(k, tile), steps, w.carries.begin());
      std::chrono::steady_clock::duration spent{};
      std::size_t work = 0;
      for (std::size_t a = low; a < high; a += plan_.strip) {
        const std::size_t b = std::min(a + plan_.strip, high);
        if (tile > 0 && !AwaitOwners(k, tile - 1, previous, b, workers)) return;
        const auto start = workers > 1 ? std::chrono::steady_clock::now()
                                       : std::chrono::steady_clock::time_point{};
        work += w.Strip(a, RoundUp(b - a), steps, a == 0 ? nullptr : w.carries.data());
        if (workers > 1) spent += std::chrono::steady_clock::now() - start;
        if (b == bounds.active) {
          // The top of R, while no one else may touch this strip: it bounds the count
          // for the later tiles of worker 0.
          PublishTop(tile, TopLimb(store_.Number(w.rotation.R()), a, bounds.active));
        }
        w.limbs.Publish(Mark(tile, b));
      }
      if (k + 1 < workers && bounds.Split(k + 1) < bounds.active) {
        // The slot was used kRingTiles tiles ago; the worker above must be done with it.
        if (tile >= kRingTiles &&
            !worker_[k + 1]->done.WaitFor(tile - kRingTiles + 1, cancelled_)) {
          return;
        }
        std::copy_n(w.carries.begin(), steps, Ring(k + 1, tile));
      }
      w.done.Publish(tile + 1);
      if (workers > 1 && work >= kPaceWork) MeasurePace(w, spent, work);
      previous = bounds;
      on_done();
    }
  }

  // The ranges are whole vectors and no smaller than kRangeLimbs; the top ones are empty
  // while the count is small. They are sized only every few tiles, with room for the
  // growth until then (the top range starts smaller and fills up), because moving a bound
  // up makes the worker below wait for the one above to hand over limbs: in between, a
  // worker may run up to kRingTiles tiles ahead of the one above. The room costs the other
  // workers as much, so the tiles between resizes take no more than 1/32 of the word.
  Bounds PlanBounds(std::size_t tile, const Bounds& previous) {
    const std::size_t every =
        std::clamp<std::size_t>(plan_.n / (32 * plan_.tile_steps), 1, kRingTiles);
    const std::uint64_t known = top_.load(std::memory_order_acquire);
    std::uint32_t* split = splits_.data() + tile * (workers_ + 1);
    Bounds bounds{PlanActive(tile, previous.active, known), known, previous.planned, split};
    if (tile % every == 0 || bounds.active > bounds.planned) {
      const std::size_t growth = LimbsFor(End(tile + every - 1) - plan_.TileBegin(tile));
      bounds.planned = std::min(bounds.active + growth, plan_.limbs);
      Share(bounds.planned, split);
    } else {
      std::copy_n(previous.split, workers_ + 1, split);
    }
    return bounds;
  }

  void Share(std::size_t limbs, std::uint32_t* split) {
    for (std::size_t k = 0; k < workers_; ++k) {
      paces_[k] = worker_[k]->pace.load(std::memory_order_relaxed);
    }
    ShareLimbs(limbs, paces_, {split, workers_ + 1});
  }

  // Keeps a running mean of the worker's picoseconds per limb step.
  static void MeasurePace(Worker& w, std::chrono::steady_clock::duration spent, std::size_t work) {
    const double sample =
        std::chrono::duration<double, std::pico>(spent).count() / static_cast<double>(work);
    const std::uint32_t old = w.pace.load(std::memory_order_relaxed);
    const double pace = old == 0 ? sample : (3.0 * old + sample) / 4;
    w.pace.store(static_cast<std::uint32_t>(std::clamp(pace, 1.0, 1e6)), std::memory_order_relaxed);
  }

  // Before worker k runs a strip below limb b in `tile` + 1: the workers above that held
  // those limbs in `tile` must be done with them.
  bool AwaitOwners(std::size_t k, std::size_t tile, const Bounds& bounds, std::size_t b,
                   std::size_t workers) const {
    for (std::size_t j = k + 1; j < workers; ++j) {
      if (bounds.Split(j) >= std::min(b, bounds.active)) break;
      const std::size_t owned = std::min(b, bounds.Split(j + 1));
      if (!worker_[j]->limbs.WaitFor(Mark(tile, owned), cancelled_)) return false;
    }
    return true;
  }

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
  std::size_t LimbsAfter(std::size_t letters, std::uint64_t known) const {
    std::size_t limbs = ActiveLimbs(letters, plan_.limbs);
    if (known != kNoTop) {
      const std::size_t since = letters - End(known >> 32);
      const auto growth = static_cast<std::size_t>(static_cast<double>(since + 3) * Log10e8Of2());
      limbs = std::min(limbs, static_cast<std::size_t>(known & 0xFFFFFFFFu) + 3 + growth);
    }
    return limbs;
  }

  // Keeps the top of the latest tile whose top is known.
  void PublishTop(std::size_t tile, std::int64_t top) {
    const std::uint64_t mark = Mark(tile, static_cast<std::uint64_t>(top));
    std::uint64_t seen = top_.load(std::memory_order_relaxed);
    while ((seen == kNoTop || seen < mark) &&
           !top_.compare_exchange_weak(seen, mark, std::memory_order_release)) {
    }
  }

  // The highest non-zero limb in [from, to), or from − 1 (at least 0) when there is none.
  static std::int64_t TopLimb(const std::int32_t* number, std::size_t from, std::size_t to) {
    for (std::size_t j = to; j > from; --j) {
      if (number[j - 1] != 0) return static_cast<std::int64_t>(j - 1);
    }
    return from == 0 ? 0 : static_cast<std::int64_t>(from) - 1;
  }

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

// The helper workers of a count, as tasks of the count's thread pool, which has an idle
// thread for each; waited for on every way out, and when the count is left by an
// exception, every pipeline is cancelled first.
class Helpers {
 public:
  Helpers(const std::vector<std::unique_ptr<Pipeline>>& pipelines, TaskPool& pool)
      : pipelines_(pipelines), group_(pool) {}
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() {
    if (started_ > 0) {
      for (const auto& pipeline : pipelines_) pipeline->Cancel();
    }
    try {
      Join();
    } catch (...) {  // the workers raise nothing; an error on its way out is the one that counts
    }
  }

  void Start(Pipeline& pipeline, std::size_t k) {
    ++started_;
    group_.Run([&pipeline, k] { pipeline.RunHelper(k); });
  }

  void Join() {
    group_.Wait();
    started_ = 0;
  }

 private:
  const std::vector<std::unique_ptr<Pipeline>>& pipelines_;
  TaskPool::Group group_;
  std::size_t started_ = 0;
};

// Numbers a whole number of pages apart would put the limbs a step reads and writes on
// the same offset within a page, which the processor takes for a possible overlap and
// stalls on; an odd number of cache lines beyond whole pages spreads them out. Numbers
// shorter than a page are packed instead: their steps are too short to stall for long,
// and a block of whole pages each would cost a short count more in mapping and first
// touches than its steps take.
std::size_t Stride(std::size_t limbs) {
  if (limbs < 1024) return RoundUp(limbs) + kVectorLimbs;
  return (limbs + 1023) / 1024 * 1024 + 272;
}

// The narrowest strip. Over many different letters the strips of all numbers together
// would be narrow, and each step's fixed cost would show; where a core's L2 cache holds a
// megabyte, strips of 512 limbs still fit (over 100 and over 255 letters at 10^6 letters,
// 12–14 % faster on one thread than 256).
std::size_t LeastStrip() {
#if defined(_SC_LEVEL2_CACHE_SIZE)
  static const std::size_t least = sysconf(_SC_LEVEL2_CACHE_SIZE) >= (1L << 20) ? 512 : 256;
  return least;
#else
  return 256;
#endif
}

}  // namespace

void ShareLimbs(std::size_t limbs, std::span<const std::uint32_t> paces,
                std::span<std::uint32_t> split) {
  const std::size_t workers = paces.size();
  const std::size_t sharing = std::clamp<std::size_t>(limbs / kRangeLimbs, 1, workers);
  // A pace is taken within half and twice the median of those measured, so that one tile
  // held up by the system neither starves a worker of limbs nor sways the others. Nothing
  // is allocated: this runs on the workers' threads, and there are few paces.
  std::uint32_t median = 0;
  std::size_t measured = 0;
  for (std::size_t k = 0; k < sharing; ++k) measured += paces[k] != 0 ? 1 : 0;
  for (std::size_t k = 0; k < sharing && median == 0; ++k) {
    if (paces[k] == 0) continue;
    std::size_t below = 0, up_to = 0;
    for (std::size_t j = 0; j < sharing; ++j) {
      if (paces[j] == 0) continue;
      below += paces[j] < paces[k] ? 1 : 0;
      up_to += paces[j] <= paces[k] ? 1 : 0;
    }
    if (2 * below <= measured && measured < 2 * up_to) median = paces[k];
  }
  const auto speed = [&](std::size_t k) {
    if (paces[k] == 0 || median == 0) return 1.0;
    return std::clamp(static_cast<double>(median) / paces[k], 0.5, 2.0);
  };
  double total = 0;
  for (std::size_t k = 0; k < sharing; ++k) total += speed(k);
  split[0] = 0;
  double before = 0;
  for (std::size_t k = 1; k < sharing; ++k) {
    before += speed(k - 1);
    const std::size_t bound =
        RoundUp(static_cast<std::size_t>(static_cast<double>(limbs) * before / total));
    split[k] =
        static_cast<std::uint32_t>(std::max<std::size_t>(bound, split[k - 1] + kVectorLimbs));
  }
  std::fill(split.begin() + static_cast<std::ptrdiff_t>(sharing), split.end(),
            std::numeric_limits<std::uint32_t>::max());
}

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
  // long word should have enough strips for the workers to share.
  const std::size_t strip =
      std::min(kStripBytes / sizeof(std::int32_t) / plan.numbers, plan.limbs / 16);
  plan.strip = std::max(strip / kVectorLimbs * kVectorLimbs, LeastStrip());
  // With many different letters each number's strip is used only now and then; longer
  // tiles use it more often while it is in the cache. A tile is also one pass over all
  // the numbers and one hand-over from worker to worker, so tiles are long, and longer
  // for long words, whose numbers outgrow the shared cache. A word for one worker has no
  // hand-overs; there the tiles over few letters stay short, since the top of R, which
  // bounds a slowly growing count, is taken at the end of each tile (at 10^4 letters over
  // one letter a quarter fewer instructions).
  const std::size_t for_letters = std::min<std::size_t>(128 * plan.numbers, 16384);
  const std::size_t least = plan.limbs / kLimbsPerWorker > 1 ? 4096 : 1024;
  plan.tile_steps = std::clamp<std::size_t>(std::max(for_letters, plan.n / 256), least, 32768);
  // At the end of a word the workers finish one after another, each a tile after the one
  // below, so the last tiles are cut shorter: the workers above wait less for those below.
  const std::size_t full = (plan.n + plan.tile_steps - 1) / plan.tile_steps;
  plan.tiles = plan.head_tiles = full;
  plan.tail_steps = plan.tile_steps;
  if (full >= kTailFrom) {
    plan.head_tiles = full - kTailTiles;
    plan.tail_steps = plan.tile_steps / kTailCut;
    const std::size_t tail = plan.n - plan.head_tiles * plan.tile_steps;
    plan.tiles = plan.head_tiles + (tail + plan.tail_steps - 1) / plan.tail_steps;
  }
  return plan;
}

NumberStore::NumberStore(std::size_t numbers, std::size_t limbs)
    : bytes_(Bytes(numbers, limbs)), stride_(Stride(limbs)) {
  block_.reset(static_cast<std::int32_t*>(std::calloc(bytes_, 1)));
  if (!block_) throw platform::EOutOfMemory();
  auto address = reinterpret_cast<std::uintptr_t>(block_.get());
  base_ = reinterpret_cast<std::int32_t*>((address + 63) & ~std::uintptr_t{63});
#if defined(MADV_HUGEPAGE)
  // Each letter's step touches a strip of every number in turn, hundreds of pages apart
  // over many letters: large pages spare the address translations that misses on small
  // ones cost (at 10^6 letters over 255, 7 % of a count on one thread).
  if (Large()) {
    const std::uintptr_t huge = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = (address + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (address + bytes_) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
}

void NumberStore::Populate(std::size_t part, std::size_t parts) const {
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<std::uintptr_t>(block_.get());
  const std::uintptr_t first = (address + page - 1) & ~(page - 1);
  const std::uintptr_t end = (address + bytes_) & ~(page - 1);
  if (end <= first) return;
  const std::uintptr_t pages = (end - first) / page;
  const std::uintptr_t from = first + pages * part / parts * page;
  const std::uintptr_t to = first + pages * (part + 1) / parts * page;
  // Only a hint: where the system cannot do it, the pages are mapped on first touch.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)part;
  (void)parts;
#endif
}

std::size_t NumberStore::Bytes(std::size_t numbers, std::size_t limbs) {
  return numbers * Stride(limbs) * sizeof(std::int32_t) + 64;
}

void NumberStore::FreeDeleter::operator()(void* p) const { std::free(p); }

std::size_t Workers(std::size_t n, int max_threads) {
  std::size_t workers = std::max<std::size_t>(1, LimbsFor(n) / kLimbsPerWorker);
  workers = std::min<std::size_t>(workers, platform::UsableCpus());
  if (max_threads > 0) workers = std::min(workers, static_cast<std::size_t>(max_threads));
  return workers;
}

std::vector<std::size_t> WorkersPerRun(std::span<const ScheduleRun> runs, std::size_t threads) {
  std::size_t n = 0;
  for (const ScheduleRun& run : runs) n += run.word.size();
  const std::size_t workers = std::min(Workers(n, 0), threads);
  if (workers < runs.size()) return std::vector<std::size_t>(runs.size(), 0);
  // One each, then the others one by one to the run that has the most limbs per worker.
  std::vector<std::size_t> share(runs.size(), 1);
  for (std::size_t given = runs.size(); given < workers; ++given) {
    std::size_t most = 0;
    for (std::size_t r = 1; r < runs.size(); ++r) {
      if (LimbsFor(runs[r].word.size()) * share[most] >
          LimbsFor(runs[most].word.size()) * share[r]) {
        most = r;
      }
    }
    ++share[most];
  }
  return share;
}

std::vector<FinalSlots> RunSchedules(
    std::span<const ScheduleRun> runs, StepKernels kernels, TaskPool& pool,
    const std::function<void(std::span<const std::size_t>)>& on_progress) {
  const std::vector<std::size_t> share = WorkersPerRun(runs, pool.Threads());
  const bool together = share[0] > 0;
  std::vector<std::unique_ptr<Pipeline>> pipelines;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::size_t workers = together ? share[r] : 1;
    pipelines.push_back(
        std::make_unique<Pipeline>(runs[r].word, *runs[r].plan, *runs[r].store, kernels, workers));
  }
  std::vector<std::size_t> letters(runs.size(), 0);
  const auto report = [&] {
    for (std::size_t r = 0; r < runs.size(); ++r) letters[r] = pipelines[r]->LettersDone();
    on_progress(letters);
  };
  // With several workers, the top one would otherwise take every first touch of the
  // numbers' pages as the count grows into them, and the others would wait for it (at
  // 10^6 letters over 255 on 8 threads, a fifth of the time); the pool's threads map
  // them beforehand, side by side.
  if (together && pool.Threads() > 1) {
    TaskPool::Group group(pool);
    for (const ScheduleRun& run : runs) {
      if (!run.store->Large()) continue;
      for (std::size_t part = 0; part < pool.Threads(); ++part) {
        group.Run([&run, part, &pool] { run.store->Populate(part, pool.Threads()); });
      }
    }
    group.Wait();
  }
  {
    Helpers helpers(pipelines, pool);
    // Worker 0 of the first run is the calling thread; every other worker is a task, which
    // one of the pool's idle threads takes at once. With fewer threads than runs, the runs
    // go one after another on the calling thread.
    for (std::size_t r = 0; r < runs.size() && together; ++r) {
      for (std::size_t k = r == 0 ? 1 : 0; k < share[r]; ++k) helpers.Start(*pipelines[r], k);
    }
    for (const auto& pipeline : pipelines) pipeline->Begin();
    pipelines[0]->RunFirst(report);
    for (std::size_t r = 1; r < runs.size(); ++r) {
      if (!together) {
        pipelines[r]->RunFirst(report);
      } else if (!pipelines[r]->Follow(report)) {
        break;  // cancelled: only an error on this thread cancels, and it is on its way out
      }
    }
    helpers.Join();
  }
  std::vector<FinalSlots> slots;
  for (const auto& pipeline : pipelines) slots.push_back(pipeline->Final());
  return slots;
}

}  // namespace exact_count
