// The exact count against closed forms and against GMP on random words, for every kernel
// and both thread counts, with the width and the progress reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "count_kernel_cases.h"
#include "kalvor/big_number.h"
#include "kalvor/count_subsequences_big.h"
#include "platform/errors.h"
#include "tests/kalvor/count_test_support.h"
#include "tests/test_support.h"

namespace {

// The letter-by-letter count, whatever the choice between the methods would take.
std::string Count(const std::string& word, int threads = 1,
                  TCountKernel kernel = TCountKernel::kAuto) {
  const BigNumber r = CountSubsequencesBig(word, {}, threads, kernel, TCountMethod::kStreaming);
  EXPECT_EQ(r.size(), BigCountWidth(word.size())) << "length " << word.size();
  return BigToStr(r);
}

TEST(CountSubsequencesBig, SmallWordsAndClosedForms) {
  for (const ClosedFormCase& c : ClosedFormCases(3001)) {
    EXPECT_EQ(Count(c.word), c.count) << c.name;
  }
}

TEST(CountSubsequencesBig, WidthFollowsTheLengthAcrossLimbBoundaries) {
  struct Case {
    std::size_t n, limbs;
  };
  // 2^29 < 10^9 < 2^30, 2^59 < 10^18 < 2^60 and 2^89 < 10^27 < 2^90: a limb more each.
  const Case cases[] = {{0, 1},  {1, 1},  {29, 1}, {30, 2},    {59, 2},
                        {60, 3}, {89, 3}, {90, 4}, {1000, 34}, {1000000, 33448}};
  for (const Case& c : cases) EXPECT_EQ(BigCountWidth(c.n), c.limbs) << c.n;
  // 29 and 30 different letters: 2^29 still fills one limb, 2^30 needs the second.
  std::string letters;
  for (int c = 0; c < 30; ++c) letters += static_cast<char>('A' + c);
  const BigNumber one = CountSubsequencesBig(letters.substr(0, 29));
  EXPECT_EQ(one, BigNumber({536870912}));
  const BigNumber two = CountSubsequencesBig(letters);
  EXPECT_EQ(two, BigNumber({1, 73741824}));
}

class CountSubsequencesBigKernel : public KernelTest {};

TEST_P(CountSubsequencesBigKernel, RandomWordsAgreeWithGmp) {
  const std::size_t lengths[] = {1,   2,    28,   29,   30,   31,   59,   60,  61,
                                 999, 1000, 1001, 1023, 1024, 1025, 2049, 7777};
  std::mt19937_64 random(20261221);
  for (int letters : {2, 30, 256}) {
    for (std::size_t n : lengths) {
      const std::string word = RandomWord(n, letters, random);
      EXPECT_EQ(Count(word, 1, GetParam().kernel), ReferenceCount(word))
          << n << " letters over " << letters;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, CountSubsequencesBigKernel, testing::ValuesIn(kEveryKernel),
                         KernelCaseName);

TEST(CountSubsequencesBig, LongWordsAgreeOnOneAndTwoThreads) {
  std::mt19937_64 random(7);
  // Long enough for the second thread and for several cache strips of the numbers.
  for (int letters : {2, 30, 256}) {
    const std::string word = RandomWord(200001, letters, random);
    const std::string reference = ReferenceCount(word);
    if (!kUnderThreadSanitizer) {
      EXPECT_EQ(Count(word, 1), reference) << letters;
    }
    EXPECT_EQ(Count(word, 2), reference) << letters;
  }
  // A count that stays small for long and then doubles with every letter: the limbs in
  // use must catch up with it.
  const std::string slow_then_fast =
      std::string(150000, 'a') + RandomWord(50000, 256, random) + std::string(10000, 'b');
  const std::string reference = ReferenceCount(slow_then_fast);
  if (!kUnderThreadSanitizer) {
    EXPECT_EQ(Count(slow_then_fast, 1), reference);
  }
  EXPECT_EQ(Count(slow_then_fast, 2), reference);
}

TEST(CountSubsequencesBig, AnUnavailableKernelIsRefused) {
  bool any_missing = false;
  for (const KernelCase& c : kEveryKernel) {
    const char* reason = exact_count::KernelUnavailableReason(c.kernel);
    if (reason == nullptr) continue;
    any_missing = true;
    EXPECT_THROW_MSG(CountSubsequencesBig("ab", {}, 1, c.kernel), platform::Exception,
                     std::string("CountSubsequencesBig: ") + reason)
        << c.name;
  }
  if (!any_missing) GTEST_SKIP() << "this build and processor have every kernel";
}

TEST(CountSubsequencesBig, ProgressStartsAbove1000AndEndsAtTheLength) {
  {
    ProgressLog log;
    CountSubsequencesBig(std::string(1000, 'a'), log.Callbacks());
    EXPECT_TRUE(log.max.empty());
    EXPECT_TRUE(log.positions.empty());
  }
  {
    ProgressLog log;
    CountSubsequencesBig(std::string(1001, 'a'), log.Callbacks());
    EXPECT_EQ(log.max, std::vector<std::int64_t>({1001}));
    EXPECT_EQ(log.positions, std::vector<std::int64_t>({1001}));
  }
  std::mt19937_64 random(3);
  WaitForHelpersToLeave();
  const std::size_t threads_before = ThreadCount();
  for (std::size_t n : {5000, 200000}) {  // one thread, two threads
    ProgressLog log;
    CountSubsequencesBig(RandomWord(n, 30, random), log.Callbacks(), 2);
    // A short word runs on the calling thread alone; a long one on one more.
    EXPECT_EQ(log.most_threads, threads_before + (n > 100000 ? 1 : 0)) << n;
    ASSERT_GE(log.positions.size(), 3u) << n;
    log.ExpectContract(n);
  }
}

}  // namespace
