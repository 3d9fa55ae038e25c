// The product-tree count against GMP's letter-by-letter count and against the streaming
// count, over every number of different letters from 1 to 8, at lengths around the leaves,
// the threads' segments and the choice between the methods.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sched.h>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "platform/errors.h"
#include "platform/threads.h"
#include "tests/child_process.h"
#include "tests/kalvor/exact_count/count_test_support.h"
#include "tests/test_support.h"

namespace {

std::string TreeCount(const std::string& word, int threads) {
  const BigNumber r = CountSubsequencesTree(word, {}, threads);
  EXPECT_EQ(r.size(), BigCountWidth(word.size())) << "length " << word.size();
  return BigToStr(r);
}

std::string StreamingCount(const std::string& word) {
  return BigToStr(CountSubsequencesBig(word, {}, 2, TCountKernel::kAuto, TCountMethod::kStreaming));
}

TEST(CountSubsequencesTree, ClosedForms) {
  std::vector<ClosedFormCase> cases = ClosedFormCases(100001);
  // Halved to 127 | 64 + 64: the first leaf's count is 2^127, all 128 bits of its words.
  std::string distinct255;
  for (int c = 1; c <= 255; ++c) distinct255 += static_cast<char>(c);
  cases.push_back({"255 different bytes", distinct255, TwoToThe(255)});
  for (const ClosedFormCase& c : cases) {
    EXPECT_EQ(TreeCount(c.word, 1), c.count) << c.name;
    EXPECT_EQ(TreeCount(c.word, 3), c.count) << c.name;
  }
}

TEST(CountSubsequencesTree, RandomWordsAgreeWithGmpAndTheStreamingCount) {
  // Leaves hold up to 127 letters, the numbers of the longest ones need all 128 bits of
  // their words; segments of 4096 letters and more become tasks.
  const std::size_t lengths[] = {1,   2,   63,  64,   126,  127,  128,  129,  254,
                                 255, 256, 257, 1001, 4095, 4096, 4097, 12345};
  std::mt19937_64 random(20261221);
  for (int letters = 1; letters <= 8; ++letters) {
    for (std::size_t n : lengths) {
      const std::string word = RandomWord(n, letters, random);
      const std::string reference = ReferenceCount(word);
      const std::string where = std::to_string(n) + " letters over " + std::to_string(letters);
      EXPECT_EQ(TreeCount(word, 1), reference) << where;
      EXPECT_EQ(TreeCount(word, 4), reference) << where;
      EXPECT_EQ(StreamingCount(word), reference) << where;
    }
  }
}

TEST(CountSubsequencesTree, BothMethodsAndTheChoiceAgreeAroundTheChoiceBoundary) {
  std::mt19937_64 random(12);
  for (std::size_t letters = 1; letters <= 8; ++letters) {
    // The shortest length at which the tree is chosen, if it is chosen below 2^20 letters
    // (longer boundaries take the letter-by-letter count seconds; bench_count_tree checks
    // that both methods agree there).
    std::size_t boundary = std::size_t{1} << 20;
    if (!ProductTreeIsFaster(boundary, letters)) continue;
    for (std::size_t step = boundary / 2; step > 0; step /= 2) {
      if (ProductTreeIsFaster(boundary - step, letters)) boundary -= step;
    }
    for (std::size_t n : {boundary - 1, boundary}) {
      EXPECT_EQ(ProductTreeIsFaster(n, letters), n == boundary);
      const std::string word = RandomWord(n, static_cast<int>(letters), random);
      EXPECT_EQ(ProductTreeIsFaster(word), n == boundary) << n << " over " << letters;
      const std::string chosen = BigToStr(CountSubsequencesBig(word));
      EXPECT_EQ(chosen, n == boundary ? StreamingCount(word) : TreeCount(word, 0))
          << n << " over " << letters;
    }
  }
}

TEST(CountSubsequencesTree, LongWordsAgreeOnAnyNumberOfThreads) {
  std::mt19937_64 random(11);
  // Long enough that the products of the upper nodes are spread over the threads and split
  // into halves once (4 and 6 letters), twice (8) or not at all (2 and 3).
  for (int letters : {2, 3, 4, 6, 8}) {
    const std::string word = RandomWord(150001, letters, random);
    const std::string reference = ReferenceCount(word);
    for (int threads : {1, 2, 3, 0}) {
      EXPECT_EQ(TreeCount(word, threads), reference) << letters << " letters, " << threads;
    }
  }
}

// Affinity masks and data limits as Linux has them (the Windows build has its own tests
// of the affinity and the job limits).
#if !defined(_WIN32)
// Runs `body` with the calling thread allowed on the first `cpus` CPUs it may use now.
template <typename Body>
void OnCpus(int cpus, Body&& body) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t fewer;
  CPU_ZERO(&fewer);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &fewer);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
  body();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

TEST(CountSubsequencesTree, ProgressFollowsTheWorkOnTheUsableCpus) {
  {
    ProgressLog log;
    CountSubsequencesTree(std::string(1000, 'a'), log.Callbacks());
    EXPECT_TRUE(log.max.empty());
    EXPECT_TRUE(log.positions.empty());
  }
  std::mt19937_64 random(5);
  // Enough work to keep three threads busy.
  const std::string word = RandomWord(200000, 8, random);
  const std::string reference = ReferenceCount(word);
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  for (int cpus : {1, 2, 3}) {
    if (cpus > CPU_COUNT(&mask)) break;
    OnCpus(cpus, [&] {
      WaitForHelpersToLeave();
      const std::size_t threads_before = ThreadCount();
      ProgressLog log;
      // Asked for more threads than it may run on, it takes one for each CPU.
      EXPECT_EQ(BigToStr(CountSubsequencesTree(word, log.Callbacks(), 16)), reference);
      EXPECT_EQ(log.most_threads, threads_before + cpus - 1) << cpus << " CPUs";
      ASSERT_GE(log.positions.size(), 10u) << cpus << " CPUs";
      log.ExpectContract(word.size());
    });
  }
}

#endif

TEST(CountSubsequencesTree, ThreadsThatCannotStartAreDoneWithout) {
  if (platform::UsableCpus() < 3) GTEST_SKIP() << "needs three CPUs";
  std::mt19937_64 random(6);
  const std::string word = RandomWord(200000, 8, random);
  const std::string reference = ReferenceCount(word);
  for (std::size_t refused_from : {1, 2}) {  // none, or one helper thread
    WaitForHelpersToLeave();
    const std::size_t threads_before = ThreadCount();
    platform::TThreadStartFailure refuse(refused_from, SIZE_MAX);
    ProgressLog log;
    EXPECT_EQ(BigToStr(CountSubsequencesTree(word, log.Callbacks(), 3)), reference);
    EXPECT_EQ(log.most_threads, threads_before + refused_from - 1);
    log.ExpectContract(word.size());
  }
}

#if !defined(_WIN32)
TEST(CountSubsequencesTree, AWordWhoseMatricesWouldNotFitIsRefusedBeforeItStarts) {
  std::mt19937_64 random(8);
  const std::string word = RandomWord(10000000, 4, random);  // about 70 MB of matrices
  ASSERT_TRUE(ProductTreeIsFaster(word.size(), 4));
  const std::string answer = child_process::TextFromChild([&]() -> std::string {
    if (!child_process::LimitBeyondNow(RLIMIT_DATA, "VmData:", 32u << 20)) {
      return "setrlimit failed";
    }
    try {
      CountSubsequencesBig(word);
    } catch (const platform::EOutOfMemory& error) {
      return error.what();
    }
    return "counted";
  });
  EXPECT_EQ(answer, platform::EOutOfMemory().what());
}
#endif

TEST(CountSubsequencesTree, AProgressReportThatThrowsEndsTheCountAndItsThreads) {
  std::mt19937_64 random(9);
  const std::string word = RandomWord(200000, 8, random);
  WaitForHelpersToLeave();
  const std::size_t threads_before = ThreadCount();
  int reports = 0;
  const TCountProgress progress{{}, [&reports](std::int64_t) {
                                  if (++reports == 3) throw platform::Exception("stopped");
                                }};
  EXPECT_THROW_MSG(CountSubsequencesTree(word, progress, 3), platform::Exception, "stopped");
  EXPECT_EQ(reports, 3);
  WaitForHelpersToLeave();
  EXPECT_EQ(ThreadCount(), threads_before);
  // The pool and the numbers are gone: the next count starts afresh.
  EXPECT_EQ(TreeCount(word, 3), ReferenceCount(word));
}

}  // namespace
