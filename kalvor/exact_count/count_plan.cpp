#include "kalvor/exact_count/count_plan.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace exact_count {

namespace {

// The L2 cache of a core, in bytes; 0 where the system does not say.
long L2CacheBytes() {
#if defined(_SC_LEVEL2_CACHE_SIZE)
  static const long bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
  return bytes;
#else
  return 0;
#endif
}

}  // namespace

CountPlan PlanCount(std::size_t n, const Letters& letters) {
  CountPlan plan;
  plan.n = n;
  plan.limbs = LimbsFor(n);
  // Slots 0 and 1 are R and the spare; each letter that occurs gets its own.
  for (std::size_t c = 0; c < 256; ++c) {
    if (letters.seen[c]) plan.slot_of_letter[c] = static_cast<std::uint16_t>(2 + letters.slot[c]);
  }
  plan.numbers = 2 + letters.different;
  plan.strip = StripLimbs(plan.numbers, plan.limbs, L2CacheBytes());
  plan.tile_steps = TileSteps(plan.n, plan.numbers, plan.limbs);
  // At the end of a word the workers finish one after another, each a tile after the one
  // below, so the last tiles are cut shorter: the workers above wait less for those below.
  const std::size_t full = (plan.n + plan.tile_steps - 1) / plan.tile_steps;
  plan.tiles = plan.head_tiles = full;
  plan.tail_steps = plan.tile_steps;
  if (full >= tuning::kTailFrom) {
    plan.head_tiles = full - tuning::kTailTiles;
    plan.tail_steps = plan.tile_steps / tuning::kTailCut;
    const std::size_t tail = plan.n - plan.head_tiles * plan.tile_steps;
    plan.tiles = plan.head_tiles + (tail + plan.tail_steps - 1) / plan.tail_steps;
  }
  return plan;
}

}  // namespace exact_count
