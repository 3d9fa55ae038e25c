#include "kalvor/count_subsequences_big.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <immintrin.h>

#include "platform/errors.h"
#include "platform/memory.h"

// The recurrence: R := 2R − Last[c] and Last[c] := the old R, for each letter c. Done
// literally, every step copies and runs two carry chains over all limbs, n² work with a
// large constant. Here instead:
//
// - Inside, limbs are decimal limbs of 10^8, least significant first, in a redundant
//   signed form: a limb may lie far outside 0 … 10^8 − 1 as long as every limb of every
//   number stays within ±kStoreBound, so that 2r − l never leaves int32. Each number
//   carries a bound on its limbs. A step whose result stays within kStoreBound is a plain
//   limb-wise 2r − l with no carries at all; otherwise it also normalises: each limb gives
//   a carry of round(v / 10^8) to the next one, which brings every limb back to about
//   ±10^8/2. No carry moves further than one limb, so every step is one vector stream.
//   About three steps in five need no carries.
// - The new R goes into a spare number and three pointers rotate (the spare becomes the
//   new R, the old R becomes Last[c], the old Last[c] the spare): nothing is copied, and
//   the inputs stay intact while they are read.
// - Only the limbs the count can have reached take part; the limbs above are zero in
//   every number (see LimbsFor). After i letters the count is below 2^i; over few
//   different letters it grows much more slowly, so each tile also starts from the top
//   limb R had at the end of an earlier tile (see Tiles::PlanActive).
// - Cache blocking: a tile of consecutive letters is run over one strip of limbs before
//   the next strip, so the strips of all numbers stay in the core's cache. The strip
//   below hands each normalising step's carry to the strip above.
// - Long words use two threads, which share the limbs (see Tiles).
//
// At the end one carry pass turns R into ordinary limbs of 10^8, which are regrouped into
// the BigNumber's limbs of 10^9.

namespace {

constexpr std::int32_t kBase = 100000000;  // 10^8
// The limbs of a normalised number: half the base, plus the error of the single-precision
// rounding of v / 10^8 (below 400 for |v| < 2^31) and the incoming carry (at most 22).
constexpr std::int64_t kNormalBound = kBase / 2 + 1024;
// Any two stored numbers r, l give |2r − l| < 2^31.
constexpr std::int64_t kStoreBound = std::int64_t{2147483647} / 3;
constexpr std::size_t kProgressFrom = 1000;
constexpr std::size_t kStripBytes = 128 * 1024;
// Below this length a second thread costs more than it saves.
constexpr std::size_t kThreadsFrom = 200000;
constexpr std::size_t kAlignLimbs = 16;  // one cache line

// round(v / 10^8), exactly.
inline std::int32_t CarryOf(std::int32_t v) {
  const std::int64_t shifted = std::int64_t{v} + kBase / 2;
  return static_cast<std::int32_t>(shifted >= 0 ? shifted / kBase
                                                : -((kBase - 1 - shifted) / kBase));
}

// A normalising step over `count` limbs (a multiple of 16): out := 2r − l with carries.
// `carry_in` is the carry from the limb below the range; returns the carry out of its top.
using StepFunction = std::int32_t (*)(std::int32_t* __restrict out,
                                      const std::int32_t* __restrict r,
                                      const std::int32_t* __restrict l, std::size_t count,
                                      std::int32_t carry_in);

std::int32_t StepPortable(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                          const std::int32_t* __restrict l, std::size_t count,
                          std::int32_t carry_in) {
  // The residue v − c × 10^8 is small, but c × 10^8 alone may not fit in int32.
  const auto residue = [](std::int32_t v) {
    return static_cast<std::int32_t>(std::int64_t{v} - std::int64_t{CarryOf(v)} * kBase);
  };
  out[0] = residue(2 * r[0] - l[0]) + carry_in;
  // Each limb's incoming carry is recomputed from the limb below: cheaper than a
  // dependency from one iteration to the next, which would stop the vectorising.
  for (std::size_t j = 1; j < count; ++j) {
    out[j] = residue(2 * r[j] - l[j]) + CarryOf(2 * r[j - 1] - l[j - 1]);
  }
  return CarryOf(2 * r[count - 1] - l[count - 1]);
}

// The vector kernels round v / 10^8 in single precision. Near a rounding boundary the
// error (a few hundred at most) can pick the neighbouring carry, which leaves a limb a few
// hundred beyond 10^8/2 in size: kNormalBound allows for that, and the final carry pass
// does not care which carries were chosen. c × 10^8 wraps around in int32 for large c,
// but v − c × 10^8 comes out right. The carries are shifted up one limb inside the
// register.
__attribute__((target("avx2"))) std::int32_t StepAvx2(std::int32_t* __restrict out,
                                                      const std::int32_t* __restrict r,
                                                      const std::int32_t* __restrict l,
                                                      std::size_t count, std::int32_t carry_in) {
  const __m256 inverse = _mm256_set1_ps(1e-8f);
  const __m256i base = _mm256_set1_epi32(kBase);
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  __m256i previous = _mm256_set1_epi32(carry_in);  // lane 0 holds the carry from below
  __m256i c = previous;
  for (std::size_t j = 0; j < count; j += 8) {
    const __m256i rv = _mm256_load_si256(reinterpret_cast<const __m256i*>(r + j));
    const __m256i lv = _mm256_load_si256(reinterpret_cast<const __m256i*>(l + j));
    const __m256i v = _mm256_sub_epi32(_mm256_add_epi32(rv, rv), lv);
    c = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(v), inverse));
    const __m256i rotated = _mm256_permutevar8x32_epi32(c, rotate);
    const __m256i below = _mm256_blend_epi32(rotated, previous, 0x01);
    previous = rotated;
    const __m256i result =
        _mm256_add_epi32(_mm256_sub_epi32(v, _mm256_mullo_epi32(c, base)), below);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + j), result);
  }
  return _mm256_cvtsi256_si32(previous);
}

// GCC 12 warns about the undefined vectors inside its own AVX-512 intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f"))) std::int32_t StepAvx512(std::int32_t* __restrict out,
                                                           const std::int32_t* __restrict r,
                                                           const std::int32_t* __restrict l,
                                                           std::size_t count,
                                                           std::int32_t carry_in) {
  const __m512 inverse = _mm512_set1_ps(1e-8f);
  const __m512i base = _mm512_set1_epi32(kBase);
  __m512i previous = _mm512_set1_epi32(carry_in);  // lane 15 holds the carry from below
  for (std::size_t j = 0; j < count; j += 16) {
    const __m512i rv = _mm512_load_si512(r + j);
    const __m512i lv = _mm512_load_si512(l + j);
    const __m512i v = _mm512_sub_epi32(_mm512_add_epi32(rv, rv), lv);
    const __m512i c = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(v), inverse));
    const __m512i below = _mm512_alignr_epi32(c, previous, 15);
    previous = c;
    const __m512i result =
        _mm512_add_epi32(_mm512_sub_epi32(v, _mm512_mullo_epi32(c, base)), below);
    _mm512_store_si512(out + j, result);
  }
  return _mm512_cvtsi512_si32(_mm512_alignr_epi32(previous, previous, 15));
}
#pragma GCC diagnostic pop

// A step without carries: out := 2r − l limb by limb, over `count` limbs (a multiple of 16).
using PlainFunction = void (*)(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                               const std::int32_t* __restrict l, std::size_t count);

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void PlainStep(
    std::int32_t* __restrict out, const std::int32_t* __restrict r,
    const std::int32_t* __restrict l, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) out[j] = 2 * r[j] - l[j];
}

void PlainPortable(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                   const std::int32_t* __restrict l, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) out[j] = 2 * r[j] - l[j];
}

struct Kernels {
  StepFunction normalising = nullptr;
  PlainFunction plain = nullptr;
};

Kernels ChooseKernels(TCountKernel kernel) {
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f");
  const bool avx2 = __builtin_cpu_supports("avx2");
  switch (kernel) {
    case TCountKernel::kAuto:
      if (avx512) return {StepAvx512, PlainStep};
      if (avx2) return {StepAvx2, PlainStep};
      return {StepPortable, PlainStep};
    case TCountKernel::kAvx512:
      if (avx512) return {StepAvx512, PlainStep};
      break;
    case TCountKernel::kAvx2:
      if (avx2) return {StepAvx2, PlainStep};
      break;
    case TCountKernel::kPortable:
      return {StepPortable, PlainPortable};
  }
  return {};
}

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
  return (limbs + kAlignLimbs - 1) / kAlignLimbs * kAlignLimbs;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The numbers, zero-filled. calloc leaves untouched pages unmapped, so the high limbs cost
// nothing until the count grows into them.
class NumberStore {
 public:
  NumberStore(std::size_t numbers, std::size_t limbs) : stride_(Stride(limbs)) {
    const std::size_t bytes = numbers * stride_ * sizeof(std::int32_t) + 64;
    block_.reset(static_cast<std::int32_t*>(std::calloc(bytes, 1)));
    if (!block_) throw platform::EOutOfMemory();
    auto address = reinterpret_cast<std::uintptr_t>(block_.get());
    base_ = reinterpret_cast<std::int32_t*>((address + 63) & ~std::uintptr_t{63});
  }
  std::int32_t* Number(std::size_t index) const { return base_ + index * stride_; }

  static std::size_t Bytes(std::size_t numbers, std::size_t limbs) {
    return numbers * Stride(limbs) * sizeof(std::int32_t) + 64;
  }

 private:
  // Numbers a whole number of pages apart would put the limbs a step reads and writes on
  // the same offset within a page, which the processor takes for a possible overlap and
  // stalls on; an odd number of cache lines beyond whole pages spreads them out.
  static std::size_t Stride(std::size_t limbs) { return (limbs + 1023) / 1024 * 1024 + 272; }
  std::unique_ptr<std::int32_t, FreeDeleter> block_;
  std::int32_t* base_ = nullptr;
  std::size_t stride_;
};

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

struct Layout {
  std::size_t n = 0;
  std::size_t limbs = 0;  // internal width in limbs of 10^8
  std::size_t strip = 0;  // limbs per cache block
  std::size_t tiles = 0;
  std::size_t tile_steps = 0;
  std::size_t numbers = 0;
  std::array<std::uint16_t, 256> slot_of_letter{};
};

Layout Plan(std::string_view word) {
  Layout layout;
  layout.n = word.size();
  layout.limbs = LimbsFor(word.size());
  std::array<bool, 256> seen{};
  for (char ch : word) seen[static_cast<unsigned char>(ch)] = true;
  // Slots 0 and 1 are R and the spare; each letter that occurs gets its own.
  std::uint16_t next = 2;
  for (std::size_t c = 0; c < 256; ++c) {
    if (seen[c]) layout.slot_of_letter[c] = next++;
  }
  layout.numbers = next;
  // The strips of all numbers together should stay well inside a core's L2 cache, and a
  // long word should have enough strips for two threads to overlap.
  const std::size_t strip =
      std::min(kStripBytes / sizeof(std::int32_t) / layout.numbers, layout.limbs / 16);
  layout.strip = std::max<std::size_t>(strip / kAlignLimbs * kAlignLimbs, 256);
  // With many different letters each number's strip is used only now and then; longer
  // tiles use it more often while it is in the cache.
  layout.tile_steps = std::clamp<std::size_t>(32 * layout.numbers, 1024, 8192);
  layout.tiles = (layout.n + layout.tile_steps - 1) / layout.tile_steps;
  return layout;
}

// Progress of the high worker: the tile it is in (high half) and the limb below which that
// tile is done (low half); kAllLimbs once the tile is finished.
constexpr std::uint64_t kAllLimbs = 0xFFFFFFFFu;
inline std::uint64_t Mark(std::size_t tile, std::uint64_t limbs) {
  return (static_cast<std::uint64_t>(tile) << 32) | limbs;
}

// Runs the tiles. With two workers they share the limbs, not the letters: the low worker
// takes the limbs below the split in every tile, the high worker the limbs above it one
// tile later, starting from the carries the low one left at the split. So each worker's
// limbs stay in its own core's cache, and only one carry per letter crosses between the
// cores. The split sits at half the active limbs and only moves up; limbs that change
// hands are taken over once the high worker is done with them.
class Tiles {
 public:
  Tiles(std::string_view word, const Layout& layout, const NumberStore& store, Kernels kernels,
        bool two_workers)
      : word_(word),
        layout_(layout),
        store_(store),
        kernels_(kernels),
        two_(two_workers),
        active_(layout.tiles),
        split_(layout.tiles),
        top_(layout.tiles, -1) {
    if (two_) carry_ring_.assign(2 * layout_.tile_steps, 0);
  }

  // The low worker, on the calling thread (all limbs when it is alone). `on_done(letters)`
  // is called after each of its tiles with the number of letters counted in full so far.
  template <typename OnDone>
  void RunLow(OnDone&& on_done) {
    Worker w(*this);
    std::size_t previous_split = 0;
    std::size_t previous_active = 0;
    Known known;
    for (std::size_t tile = 0; tile < layout_.tiles; ++tile) {
      const std::size_t steps = w.Schedule(tile);
      if (two_) LearnFromHigh(known);
      const std::size_t active = PlanActive(tile, previous_active, known);
      const std::size_t split = two_ ? RoundUp(active / 2) : active;
      active_[tile] = active;
      split_[tile] = split;
      previous_active = active;
      for (std::size_t a = 0; a < split; a += layout_.strip) {
        const std::size_t b = std::min(a + layout_.strip, split);
        if (two_ && tile > 0 && b > previous_split) WaitHigh(Mark(tile - 1, b));
        w.Strip(a, RoundUp(b - a), steps, a == 0 ? nullptr : w.carries.data());
      }
      previous_split = split;
      if (two_) {
        // The high worker copies its carries at the start of a tile; the slot used two
        // tiles ago must have been copied.
        if (tile >= 2) WaitHigh(Mark(tile - 2, 0));
        std::copy_n(w.carries.begin(), steps, Ring(tile));
        low_done_.store(tile + 1, std::memory_order_release);
        on_done(LettersDoneHigh());
      } else {
        known = {static_cast<std::int64_t>(tile),
                 TopLimb(store_.Number(w.rotation.R()), LastStrip(0, active), active)};
        on_done(End(tile));
      }
    }
  }

  // The high worker, on its own thread.
  void RunHigh() {
    Worker w(*this);
    for (std::size_t tile = 0; tile < layout_.tiles; ++tile) {
      const std::size_t steps = w.Schedule(tile);
      while (low_done_.load(std::memory_order_acquire) <= tile) Pause();
      const std::size_t active = active_[tile];
      const std::size_t split = split_[tile];
      std::copy_n(Ring(tile), steps, w.carries.begin());
      high_.store(Mark(tile, split), std::memory_order_release);
      for (std::size_t a = split; a < active; a += layout_.strip) {
        const std::size_t b = std::min(a + layout_.strip, active);
        w.Strip(a, RoundUp(b - a), steps, w.carries.data());
        if (b == active) {
          // The top of R, while no one else may touch this strip: it bounds the count
          // for the low worker's later tiles.
          top_[tile] = TopLimb(store_.Number(w.rotation.R()), a, active);
        }
        high_.store(Mark(tile, b), std::memory_order_release);
      }
      high_.store(Mark(tile, kAllLimbs), std::memory_order_release);
    }
  }

  std::uint16_t FinalR() const {
    Rotation rotation(layout_.slot_of_letter, layout_.numbers);
    for (char ch : word_) rotation.Next(static_cast<unsigned char>(ch));
    return rotation.R();
  }

 private:
  // One worker's view: the rotation replayed letter by letter, a tile's steps and the
  // carries handed from strip to strip.
  struct Worker {
    explicit Worker(const Tiles& tiles)
        : t(tiles),
          rotation(tiles.layout_.slot_of_letter, tiles.layout_.numbers),
          schedule(tiles.layout_.tile_steps),
          carries(tiles.layout_.tile_steps, 0) {}

    std::size_t Schedule(std::size_t tile) {
      const std::size_t begin = tile * t.layout_.tile_steps;
      const std::size_t end = t.End(tile);
      for (std::size_t i = begin; i < end; ++i) {
        schedule[i - begin] = rotation.Next(static_cast<unsigned char>(t.word_[i]));
      }
      return end - begin;
    }

    // Runs the tile's steps over limbs [a, a + count); `carry_in`, when given, holds the
    // carries into limb a and receives those out of the strip's top.
    void Strip(std::size_t a, std::size_t count, std::size_t steps, std::int32_t* carry_in) {
      for (std::size_t i = 0; i < steps; ++i) {
        const Rotation::Step& s = schedule[i];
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

    const Tiles& t;
    Rotation rotation;
    std::vector<Rotation::Step> schedule;
    std::vector<std::int32_t> carries;
  };

  std::size_t End(std::size_t tile) const {
    return std::min(layout_.n, (tile + 1) * layout_.tile_steps);
  }
  // The highest non-zero limb of R at the end of a finished tile, when known.
  struct Known {
    std::int64_t tile = -1;
    std::int64_t top = 0;
  };

  // Limbs that can be non-zero during a tile. The count is below 2^letters; when the top
  // limb k of an earlier R is known, R was below 8 × 10^(8(k + 1)) (no limb exceeds
  // 8 × 10^8) and at most doubled with every letter since. One limb more than that bound needs,
  // plus one for rounding, keeps every carry out of the top at 0 (see LimbsFor). The top
  // strip is rounded up to whole vectors; the limbs beyond are zero and stay zero. The
  // active limbs never shrink, so the split only moves up.
  std::size_t PlanActive(std::size_t tile, std::size_t previous, const Known& known) const {
    std::size_t limbs = ActiveLimbs(End(tile), layout_.limbs);
    if (known.tile >= 0) {
      const std::size_t letters = End(tile) - End(static_cast<std::size_t>(known.tile));
      const auto growth = static_cast<std::size_t>(static_cast<double>(letters + 3) * Log10e8Of2());
      limbs = std::min(limbs, static_cast<std::size_t>(known.top) + 3 + growth);
    }
    return std::min(std::max(limbs, previous), layout_.limbs);
  }

  // The latest top that the high worker has published with a finished tile.
  void LearnFromHigh(Known& known) const {
    const std::uint64_t mark = high_.load(std::memory_order_acquire);
    const auto tile = static_cast<std::int64_t>(mark >> 32);
    std::int64_t finished = (mark & kAllLimbs) == kAllLimbs ? tile : tile - 1;
    for (; finished > known.tile; --finished) {
      if (top_[finished] >= 0) {
        known = {finished, top_[finished]};
        return;
      }
    }
  }

  std::size_t LastStrip(std::size_t from, std::size_t active) const {
    return active == 0 ? 0 : from + (active - 1 - from) / layout_.strip * layout_.strip;
  }

  // The highest non-zero limb in [from, to), or from − 1 (at least 0) when there is none.
  static std::int64_t TopLimb(const std::int32_t* number, std::size_t from, std::size_t to) {
    for (std::size_t j = to; j > from; --j) {
      if (number[j - 1] != 0) return static_cast<std::int64_t>(j - 1);
    }
    return from == 0 ? 0 : static_cast<std::int64_t>(from) - 1;
  }
  std::int32_t* Ring(std::size_t tile) {
    return carry_ring_.data() + (tile % 2) * layout_.tile_steps;
  }

  // Letters counted in full: those of the last tile the high worker has finished.
  std::size_t LettersDoneHigh() const {
    const std::uint64_t mark = high_.load(std::memory_order_acquire);
    const std::size_t tile = mark >> 32;
    const bool finished = (mark & kAllLimbs) == kAllLimbs;
    if (finished) return End(tile);
    return tile == 0 ? 0 : End(tile - 1);
  }

  void WaitHigh(std::uint64_t wanted) const {
    while (high_.load(std::memory_order_acquire) < wanted) Pause();
  }
  static void Pause() { _mm_pause(); }

  std::string_view word_;
  const Layout& layout_;
  const NumberStore& store_;
  Kernels kernels_;
  bool two_;
  std::vector<std::int32_t> carry_ring_;
  // Written by the low worker before it finishes the tile, read by the high one after.
  std::vector<std::size_t> active_, split_;
  // Written by the high worker before it finishes the tile, read by the low one after.
  std::vector<std::int64_t> top_;
  alignas(64) std::atomic<std::size_t> low_done_{0};
  alignas(64) std::atomic<std::uint64_t> high_{0};
};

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
    carry = x >= 0 ? x / kBase : -((kBase - 1 - x) / kBase);
    auto digits = static_cast<std::int32_t>(x - carry * kBase);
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

std::size_t CountSubsequencesBigMemory(std::string_view word) {
  const Layout layout = Plan(word);
  return NumberStore::Bytes(layout.numbers, layout.limbs) +
         BigCountWidth(word.size()) * sizeof(std::int32_t);
}

BigNumber CountSubsequencesBig(std::string_view word, const TCountProgress& progress,
                               int max_threads, TCountKernel kernel) {
  const Kernels kernels = ChooseKernels(kernel);
  if (kernels.normalising == nullptr) {
    throw platform::Exception("CountSubsequencesBig: this processor lacks the chosen kernel");
  }
  const std::size_t n = word.size();
  const std::size_t width = BigCountWidth(n);
  platform::RequireMemory(CountSubsequencesBigMemory(word));
  const Layout layout = Plan(word);
  NumberStore store(layout.numbers, layout.limbs);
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

  std::size_t workers = 1;
  if (n >= kThreadsFrom && max_threads > 1 && std::thread::hardware_concurrency() > 1) workers = 2;
  Tiles tiles(word, layout, store, kernels, workers == 2);
  if (workers == 1) {
    tiles.RunLow(report_position);
  } else {
    std::thread high([&] { tiles.RunHigh(); });
    tiles.RunLow(report_position);
    high.join();
  }
  report_position(n);
  return ToBigNumber(store.Number(tiles.FinalR()), layout.limbs, width);
}
