// The exact count's choices at each of their boundaries: the method, both ends, the threads,
// the tree's tasks and the tiles and strips, each just below and at the length, the number
// of different letters or the work where the choice changes.

#include "kalvor/exact_count/count_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_tuning.h"

namespace {

using exact_count::ChooseCount;
namespace tuning = exact_count::tuning;

constexpr TCountOptions kChoose{};
constexpr std::size_t kCpus = 4;
// A word far beyond every measured length: 2^40 letters, or the most a 32-bit size_t
// allows.
constexpr auto kVeryLong =
    static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 40, SIZE_MAX / 2));

TCountMethod MethodFor(std::size_t n, std::size_t different, const TCountOptions& options = {}) {
  return ChooseCount(n, different, kCpus, options).method;
}

TEST(CountChoice, TheTreeFromEachMeasuredLengthOverFewLetters) {
  for (std::size_t different = 0; different < std::size(tuning::kTreeFrom); ++different) {
    const std::size_t from = tuning::kTreeFrom[different];
    if (from == tuning::kNever) {
      EXPECT_NE(MethodFor(kVeryLong, different), TCountMethod::kProductTree) << different;
      continue;
    }
    EXPECT_NE(MethodFor(from - 1, different), TCountMethod::kProductTree) << different;
    EXPECT_EQ(MethodFor(from, different), TCountMethod::kProductTree) << different;
    // A kernel asked for keeps the count letter by letter; a method asked for is taken.
    EXPECT_NE(MethodFor(from, different, {0, TCountKernel::kPortable, TCountMethod::kChoose}),
              TCountMethod::kProductTree)
        << different;
    EXPECT_EQ(MethodFor(2, different, {0, TCountKernel::kAuto, TCountMethod::kProductTree}),
              TCountMethod::kProductTree);
  }
  // Over more letters than the table has, never.
  EXPECT_NE(MethodFor(kVeryLong, std::size(tuning::kTreeFrom)), TCountMethod::kProductTree);
}

TEST(CountChoice, BothEndsFromEachMeasuredLengthForEachRangeOfLetters) {
  std::size_t fewest = 1;  // the fewest letters of the table's row
  for (const tuning::BothEndsFrom& row : tuning::kBothEndsFrom) {
    for (std::size_t different : {fewest, row.different}) {
      // Letter by letter asked for, so that the tree does not take over few letters.
      const TCountOptions letters{0, TCountKernel::kAuto, TCountMethod::kLetterByLetter};
      const std::string where = std::to_string(different) + " letters";
      EXPECT_EQ(MethodFor(row.length - 1, different, letters),
                TCountMethod::kLetterByLetterFromFront)
          << where;
      EXPECT_EQ(MethodFor(row.length, different, letters),
                TCountMethod::kLetterByLetterFromBothEnds)
          << where;
      EXPECT_EQ(MethodFor(row.length, different,
                          {0, TCountKernel::kAuto, TCountMethod::kLetterByLetterFromFront}),
                TCountMethod::kLetterByLetterFromFront)
          << where;
      EXPECT_EQ(MethodFor(1, different,
                          {0, TCountKernel::kAuto, TCountMethod::kLetterByLetterFromBothEnds}),
                TCountMethod::kLetterByLetterFromBothEnds)
          << where;
      if (different > 8) {  // where the tree never takes over, the choice is the same
        EXPECT_EQ(MethodFor(row.length, different), TCountMethod::kLetterByLetterFromBothEnds);
      }
    }
    fewest = row.different + 1;
  }
}

TEST(CountChoice, LetterByLetterAThreadMoreForEachShareOfLimbs) {
  for (std::size_t threads = 2; threads <= 6; ++threads) {
    // The shortest word whose count has that many shares of limbs.
    std::size_t low = 1, high = std::size_t{1} << 30;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (exact_count::LimbsFor(mid) >= threads * tuning::kLimbsPerThread) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    const std::size_t n = low;
    const std::string where = std::to_string(threads) + " threads at " + std::to_string(n);
    EXPECT_EQ(exact_count::LetterByLetterThreads(n - 1, 0, 16), threads - 1) << where;
    EXPECT_EQ(exact_count::LetterByLetterThreads(n, 0, 16), threads) << where;
    // At most the CPUs, and at most the threads asked for.
    EXPECT_EQ(exact_count::LetterByLetterThreads(n, 0, threads - 1), threads - 1) << where;
    EXPECT_EQ(exact_count::LetterByLetterThreads(n, 2, 16), 2u) << where;
    EXPECT_EQ(ChooseCount(n, 200, 16, kChoose).threads, threads) << where;
  }
  EXPECT_EQ(exact_count::LetterByLetterThreads(0, 0, 16), 1u);
  EXPECT_EQ(exact_count::LetterByLetterThreads(std::size_t{1} << 30, 0, 0), 1u) << "no CPUs";
}

TEST(CountChoice, UsableThreadsAreTheCpusOrFewerWhenAsked) {
  struct Case {
    int asked;
    std::size_t cpus, threads;
  } const cases[] = {{0, 8, 8}, {-1, 8, 8}, {3, 8, 3}, {8, 8, 8}, {9, 8, 8}, {0, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(exact_count::UsableThreads(c.asked, c.cpus), c.threads)
        << c.asked << " asked on " << c.cpus;
  }
  // The tree is given every usable thread; it takes those its work pays for.
  EXPECT_EQ(ChooseCount(2, 2, 6, {0, TCountKernel::kAuto, TCountMethod::kProductTree}).threads, 6u);
}

TEST(CountChoice, TheTreeAThreadMoreForEachShareOfWork) {
  for (std::uint64_t k = 1; k <= 4; ++k) {
    EXPECT_EQ(exact_count::ProductTreeThreads(k * tuning::kTreeWorkPerThread - 1, 16), k);
    EXPECT_EQ(exact_count::ProductTreeThreads(k * tuning::kTreeWorkPerThread, 16), k + 1);
    EXPECT_EQ(exact_count::ProductTreeThreads(k * tuning::kTreeWorkPerThread,
                                              static_cast<std::size_t>(k)),
              k);
  }
  // Tasks: none on one thread; at least the least segment, and enough for every thread.
  EXPECT_GT(exact_count::TreeTaskLetters(1000000, 1), 1000000u);
  const std::size_t enough = tuning::kTreeTaskLetters * 4 * tuning::kTreeTasksPerThread;
  EXPECT_EQ(exact_count::TreeTaskLetters(enough - 1, 4), tuning::kTreeTaskLetters);
  EXPECT_EQ(exact_count::TreeTaskLetters(enough + 4 * tuning::kTreeTasksPerThread, 4),
            tuning::kTreeTaskLetters + 1);
}

TEST(CountChoice, TilesWithinTheirBoundsAndLongerForSharedLongOrManyLettered) {
  const std::size_t shared_limbs = 2 * tuning::kLimbsPerThread;
  struct Case {
    const char* name;
    std::size_t n, numbers, limbs, tile;
  } const cases[] = {
      {"short, one thread", 1000, 3, 40, tuning::kLeastTile},
      {"short, shared", 1000, 3, shared_limbs, tuning::kLeastSharedTile},
      {"shared just below", 1000, 3, shared_limbs - 1, tuning::kLeastTile},
      {"long", 4000000, 3, shared_limbs, 4000000 / tuning::kTilesPerWord},
      {"longest", 100000000, 3, shared_limbs, tuning::kLongestTile},
      {"many letters", 1000, 100, 40, 100 * tuning::kTileLettersPerNumber},
      {"most letters", 1000, 258, 40, tuning::kTileLettersForNumbers},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exact_count::TileSteps(c.n, c.numbers, c.limbs), c.tile) << c.name;
  }
}

TEST(CountChoice, StripsFillTheCacheBudgetAndAreWiderWhereTheCacheIsLarge) {
  const std::size_t limbs = 1000000;
  const std::size_t numbers = 4;
  const std::size_t budget = tuning::kStripBytes / sizeof(std::int32_t) / numbers;
  EXPECT_EQ(exact_count::StripLimbs(numbers, limbs, 0), budget);
  EXPECT_EQ(exact_count::StripLimbs(258, limbs, tuning::kWideStripCache - 1), tuning::kLeastStrip);
  EXPECT_EQ(exact_count::StripLimbs(258, limbs, tuning::kWideStripCache), tuning::kWideStrip);
  // A short count: strips of a sixteenth of its limbs, but never below the least.
  EXPECT_EQ(exact_count::StripLimbs(numbers, 64 * exact_count::kVectorLimbs * 16, 0),
            64 * exact_count::kVectorLimbs);
  EXPECT_EQ(exact_count::StripLimbs(numbers, 100, 0), tuning::kLeastStrip);
}

TEST(CountChoice, LettersAreSlottedInByteOrder) {
  const exact_count::Letters none = exact_count::LettersOf("");
  EXPECT_EQ(none.different, 0u);
  const exact_count::Letters letters = exact_count::LettersOf("zebra\xff\x01zz");
  EXPECT_EQ(letters.different, 7u);
  const std::string order =
      "\x01"
      "aberz\xff";
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto c = static_cast<unsigned char>(order[k]);
    EXPECT_TRUE(letters.seen[c]);
    EXPECT_EQ(letters.slot[c], k) << "letter " << int{c};
  }
  EXPECT_FALSE(letters.seen['c']);
}

}  // namespace
