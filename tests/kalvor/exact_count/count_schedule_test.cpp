// How the workers of a long count share the limbs of a tile.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_schedule.h"

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

std::vector<std::uint32_t> Share(std::size_t limbs, const std::vector<std::uint32_t>& paces) {
  std::vector<std::uint32_t> split(paces.size() + 1, 0);
  exact_count::ShareLimbs(limbs, paces, split);
  return split;
}

// The ranges [split[k], split[k + 1]) within `limbs`, as the pipeline takes them.
std::vector<std::size_t> Ranges(const std::vector<std::uint32_t>& split, std::size_t limbs) {
  std::vector<std::size_t> ranges;
  for (std::size_t k = 0; k + 1 < split.size(); ++k) {
    const std::size_t low = std::min<std::size_t>(split[k], limbs);
    const std::size_t high = std::min<std::size_t>(split[k + 1], limbs);
    EXPECT_LE(low, high) << "bound " << k;
    ranges.push_back(high - low);
  }
  return ranges;
}

TEST(ShareLimbs, EqualOrUnmeasuredWorkersGetEqualRanges) {
  for (const std::vector<std::uint32_t>& paces :
       {std::vector<std::uint32_t>{90, 90, 90, 90}, std::vector<std::uint32_t>{0, 0, 0, 0}}) {
    const std::vector<std::uint32_t> split = Share(16000, paces);
    EXPECT_EQ(split.front(), 0u);
    EXPECT_EQ(split.back(), kNone);
    for (std::size_t k = 1; k < 4; ++k) {
      EXPECT_EQ(split[k] % exact_count::kVectorLimbs, 0u);
      EXPECT_NEAR(split[k], 4000.0 * static_cast<double>(k), exact_count::kVectorLimbs);
    }
  }
}

TEST(ShareLimbs, ASlowerWorkerGetsFewerLimbs) {
  // Worker 1 takes twice as long per limb as the others: half their share.
  const std::vector<std::size_t> ranges = Ranges(Share(14000, {100, 200, 100, 100}), 14000);
  EXPECT_NEAR(static_cast<double>(ranges[1]), 2000.0, 32.0);
  for (std::size_t k : {0, 2, 3}) EXPECT_NEAR(static_cast<double>(ranges[k]), 4000.0, 32.0);
}

TEST(ShareLimbs, AnOutlyingPaceCountsAsHalfOrTwiceTheMedian) {
  // One tile held up a hundredfold must not leave the worker without limbs, nor one
  // that seemed a hundred times faster take them all.
  const std::vector<std::size_t> slow = Ranges(Share(20000, {100, 10000, 100, 100}), 20000);
  EXPECT_GT(slow[1], 20000u / 16);
  const std::vector<std::size_t> fast = Ranges(Share(20000, {100, 1, 100, 100}), 20000);
  EXPECT_LT(fast[1], 20000u / 2);
}

TEST(ShareLimbs, ASmallCountIsSharedByFewerWorkersWithALeastRangeEach) {
  const std::vector<std::uint32_t> split = Share(2500, {100, 100, 100, 100, 100, 100});
  const std::vector<std::size_t> ranges = Ranges(split, 2500);
  EXPECT_EQ(ranges[0] + ranges[1], 2500u);  // two workers of 1024 limbs or more
  EXPECT_GE(ranges[0], 1024u);
  EXPECT_GE(ranges[1], 1024u);
  for (std::size_t k = 2; k <= 6; ++k) EXPECT_EQ(split[k], kNone);
  EXPECT_EQ(Share(100, {100, 100}), (std::vector<std::uint32_t>{0, kNone, kNone}));
}

TEST(PlanCount, TheTilesCoverTheWordInOrderAndTheLastOnesAreShorter) {
  for (std::size_t n : {1u, 5000u, 70000u, 300001u, 1000000u}) {
    const exact_count::CountPlan plan =
        exact_count::PlanCount(n, exact_count::LettersOf(std::string(n, 'a')));
    std::size_t next = 0;
    for (std::size_t tile = 0; tile < plan.tiles; ++tile) {
      ASSERT_EQ(plan.TileBegin(tile), next) << n << " letters, tile " << tile;
      const std::size_t letters = plan.TileEnd(tile) - plan.TileBegin(tile);
      ASSERT_GT(letters, 0u);
      ASSERT_LE(letters, plan.tile_steps);
      next = plan.TileEnd(tile);
    }
    EXPECT_EQ(next, n);
    if (plan.tiles > 16) {
      EXPECT_LT(plan.TileEnd(plan.tiles - 2) - plan.TileBegin(plan.tiles - 2), plan.tile_steps);
    }
  }
}

}  // namespace
