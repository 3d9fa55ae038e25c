#include "kalvor/exact_count/count_pipeline.h"

#include <algorithm>
#include <span>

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

// A tile's pace is measured from this many limb steps: below, the clock's own cost and
// resolution would show.
constexpr std::size_t kPaceWork = std::size_t{1} << 18;

std::size_t ActiveLimbs(std::size_t steps, std::size_t limbs) {
  return std::min(LimbsFor(steps), limbs);
}

// A worker's place in a tile: the tile (high half) and the limb below which that tile is
// done (low half).
inline std::uint64_t Mark(std::size_t tile, std::uint64_t limbs) {
  return (static_cast<std::uint64_t>(tile) << 32) | limbs;
}

}  // namespace

Pipeline::Pipeline(std::string_view word, const CountPlan& plan, const NumberStore& store,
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

void Pipeline::Cancel() {
  cancelled_.store(true, std::memory_order_release);
  begun_.Wake();
  for (const auto& w : worker_) {
    w->done.Wake();
    w->limbs.Wake();
  }
}

bool Pipeline::Follow(const std::function<void()>& on_tile) {
  const Signal& top = worker_[workers_ - 1]->done;
  for (std::size_t tile = 0; tile < plan_.tiles; ++tile) {
    if (!top.WaitFor(tile + 1, cancelled_)) return false;
    on_tile();
  }
  return true;
}

std::size_t Pipeline::Worker::StepsOf(std::size_t tile) {
  const std::size_t begin = p.plan_.TileBegin(tile);
  const std::size_t end = p.End(tile);
  for (std::size_t i = begin; i < end; ++i) {
    steps[i - begin] = rotation.Next(static_cast<unsigned char>(p.word_[i]));
  }
  return end - begin;
}

std::size_t Pipeline::Worker::Strip(std::size_t a, std::size_t count, std::size_t tile_steps,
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

void Pipeline::Run(std::size_t k, const std::function<void()>& on_done) {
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
          RoundUpToVectors(std::min(LimbsAfter(begin + i + 1, bounds.known), bounds.active)));
    }
    if (k > 0 && low < high) std::copy_n(Ring(k, tile), steps, w.carries.begin());
    std::chrono::steady_clock::duration spent{};
    std::size_t work = 0;
    for (std::size_t a = low; a < high; a += plan_.strip) {
      const std::size_t b = std::min(a + plan_.strip, high);
      if (tile > 0 && !AwaitOwners(k, tile - 1, previous, b, workers)) return;
      const auto start =
          workers > 1 ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
      work += w.Strip(a, RoundUpToVectors(b - a), steps, a == 0 ? nullptr : w.carries.data());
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
      if (tile >= kRingTiles && !worker_[k + 1]->done.WaitFor(tile - kRingTiles + 1, cancelled_)) {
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

Pipeline::Bounds Pipeline::PlanBounds(std::size_t tile, const Bounds& previous) {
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

void Pipeline::Share(std::size_t limbs, std::uint32_t* split) {
  for (std::size_t k = 0; k < workers_; ++k) {
    paces_[k] = worker_[k]->pace.load(std::memory_order_relaxed);
  }
  ShareLimbs(limbs, paces_, {split, workers_ + 1});
}

void Pipeline::MeasurePace(Worker& w, std::chrono::steady_clock::duration spent, std::size_t work) {
  const double sample =
      std::chrono::duration<double, std::pico>(spent).count() / static_cast<double>(work);
  const std::uint32_t old = w.pace.load(std::memory_order_relaxed);
  const double pace = old == 0 ? sample : (3.0 * old + sample) / 4;
  w.pace.store(static_cast<std::uint32_t>(std::clamp(pace, 1.0, 1e6)), std::memory_order_relaxed);
}

bool Pipeline::AwaitOwners(std::size_t k, std::size_t tile, const Bounds& bounds, std::size_t b,
                           std::size_t workers) const {
  for (std::size_t j = k + 1; j < workers; ++j) {
    if (bounds.Split(j) >= std::min(b, bounds.active)) break;
    const std::size_t owned = std::min(b, bounds.Split(j + 1));
    if (!worker_[j]->limbs.WaitFor(Mark(tile, owned), cancelled_)) return false;
  }
  return true;
}

std::size_t Pipeline::LimbsAfter(std::size_t letters, std::uint64_t known) const {
  std::size_t limbs = ActiveLimbs(letters, plan_.limbs);
  if (known != kNoTop) {
    const std::size_t since = letters - End(static_cast<std::size_t>(known >> 32));
    const auto growth = static_cast<std::size_t>(static_cast<double>(since + 3) * kLimbsPerBit);
    limbs = std::min(limbs, static_cast<std::size_t>(known & 0xFFFFFFFFu) + 3 + growth);
  }
  return limbs;
}

void Pipeline::PublishTop(std::size_t tile, std::int64_t top) {
  const std::uint64_t mark = Mark(tile, static_cast<std::uint64_t>(top));
  std::uint64_t seen = top_.load(std::memory_order_relaxed);
  while ((seen == kNoTop || seen < mark) &&
         !top_.compare_exchange_weak(seen, mark, std::memory_order_release)) {
  }
}

std::int64_t Pipeline::TopLimb(const std::int32_t* number, std::size_t from, std::size_t to) {
  for (std::size_t j = to; j > from; --j) {
    if (number[j - 1] != 0) return static_cast<std::int64_t>(j - 1);
  }
  return from == 0 ? 0 : static_cast<std::int64_t>(from) - 1;
}

}  // namespace exact_count
