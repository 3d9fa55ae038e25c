// The exact count's threads: every number of workers and of the tree's threads gives the
// same count, the threads follow the CPUs the process may use, threads that cannot start
// are done without, and a failing progress report stops and joins every helper. Its own
// executable, labelled "threads": the thread sanitizer's preset runs exactly these.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "platform/errors.h"
#include "platform/threads.h"
#include "tests/kalvor/exact_count/count_test_support.h"
#include "tests/scoped_affinity.h"
#include "tests/test_support.h"

namespace {

// Worker counts to try: every one from 1 to 8 that the machine's CPUs allow; under the
// thread sanitizer, where a count takes seconds, three only (a worker with a neighbour on
// either side), or two on a machine of two CPUs.
std::vector<int> WorkerCounts() {
  const int most = static_cast<int>(std::min(8u, platform::UsableCpus()));
  if (kUnderThreadSanitizer) return {std::min(3, most)};
  std::vector<int> counts;
  for (int threads = 1; threads <= most; ++threads) counts.push_back(threads);
  return counts;
}

TEST(CountSubsequencesBig, LongWordsAgreeOnEveryWorkerCount) {
  std::mt19937_64 random(7);
  // Long enough for several workers and for several cache strips of the numbers.
  for (int letters : {2, 30, 256}) {
    const std::string word = RandomWord(200001, letters, random);
    const std::string reference = ReferenceCount(word);
    for (int threads : WorkerCounts()) {
      for (const EndsCase& ends : kEveryEnds) {
        EXPECT_EQ(Count(word, threads, TCountKernel::kAuto, ends.method), reference)
            << letters << " letters, " << threads << " threads, " << ends.name;
      }
    }
  }
  // A count that stays small for long and then doubles with every letter: the limbs in
  // use must catch up with it, and the workers' ranges move up fast.
  const std::string slow_then_fast =
      std::string(150000, 'a') + RandomWord(50000, 256, random) + std::string(10000, 'b');
  const std::string reference = ReferenceCount(slow_then_fast);
  for (int threads : WorkerCounts()) {
    EXPECT_EQ(Count(slow_then_fast, threads), reference) << threads << " threads";
  }
}

TEST(CountSubsequencesBig, ProgressStartsAbove1000AndEndsAtTheLength) {
  // The empty word too, which has no work to share out among positions (the ubsan preset
  // finds a division by zero there).
  for (const std::size_t n : {0, 1000}) {
    for (const TCountMethod method :
         {TCountMethod::kChoose, TCountMethod::kLetterByLetterFromFront,
          TCountMethod::kLetterByLetterFromBothEnds, TCountMethod::kProductTree}) {
      ProgressLog log;
      CountSubsequencesBig(std::string(n, 'a'), log.Callbacks(), {.method = method});
      EXPECT_TRUE(log.max.empty()) << n;
      EXPECT_TRUE(log.positions.empty()) << n;
    }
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
  for (std::size_t n : {20000, 200000}) {  // one thread, two threads
    ProgressLog log;
    Count(RandomWord(n, 30, random), 2, log);
    // A short word runs on the calling thread alone; a long one on one more, where the
    // process may use a second CPU.
    const std::size_t more = n > 100000 && platform::UsableCpus() > 1 ? 1 : 0;
    EXPECT_EQ(log.most_threads, threads_before + more) << n;
    ASSERT_GE(log.positions.size(), 3u) << n;
    log.ExpectContract(n);
  }
}

// A word long enough for four workers, counted letter by letter with progress reports.
const std::string& LongWord() {
  static const std::string word = [] {
    std::mt19937_64 random(11);
    return RandomWord(170000, 30, random);
  }();
  return word;
}
const std::string& LongWordCount() {
  static const std::string count = ReferenceCount(LongWord());
  return count;
}

TEST(CountSubsequencesBig, WorkersFollowTheAffinityMask) {
  const std::size_t n = LongWord().size();
  ASSERT_EQ(exact_count::LetterByLetterThreads(n, 4, platform::UsableCpus()),
            std::min(4u, platform::UsableCpus()));
  EXPECT_EQ(exact_count::LetterByLetterThreads(20000, 0, platform::UsableCpus()), 1u);
  for (unsigned cpus = 1; cpus <= 3 && cpus <= platform::UsableCpus(); ++cpus) {
    ScopedAffinity narrow(cpus);
    EXPECT_EQ(exact_count::LetterByLetterThreads(n, 0, platform::UsableCpus()), cpus);
    EXPECT_EQ(exact_count::LetterByLetterThreads(n, 2, platform::UsableCpus()), std::min(cpus, 2u));
    WaitForHelpersToLeave();
    const std::size_t before = ThreadCount();
    ProgressLog log;
    EXPECT_EQ(Count(LongWord(), 0, log), LongWordCount()) << cpus << " CPUs";
    EXPECT_EQ(log.most_threads, before + cpus - 1) << cpus << " CPUs";
  }
}

TEST(CountSubsequencesBig, ThreadsThatCannotStartLeaveTheCountToTheOthers) {
  const std::size_t workers =
      exact_count::LetterByLetterThreads(LongWord().size(), 0, platform::UsableCpus());
  struct Case {
    const char* name;
    std::size_t nth, count;  // the starts refused
    std::size_t threads;     // the threads that count
  };
  const Case cases[] = {
      {"the first helper refused", 1, 1, 1},
      {"the second helper refused", 2, 1, std::min<std::size_t>(workers, 2)},
      {"every helper refused", 1, 1000, 1},
  };
  WaitForHelpersToLeave();
  const std::size_t before = ThreadCount();
  for (const Case& c : cases) {
    ProgressLog log;
    {
      platform::TThreadStartFailure refuse(c.nth, c.count);
      EXPECT_EQ(Count(LongWord(), 0, log), LongWordCount()) << c.name;
    }
    EXPECT_EQ(log.most_threads, before + c.threads - 1) << c.name;
    WaitForHelpersToLeave();
    EXPECT_EQ(ThreadCount(), before) << c.name << ": a helper was not joined";
  }
}

TEST(CountSubsequencesBig, AFailingProgressReportStopsAndJoinsEveryHelper) {
  WaitForHelpersToLeave();
  const std::size_t before = ThreadCount();
  int calls = 0;
  TCountProgress progress;
  progress.set_position = [&calls](std::int64_t) {
    if (++calls == 3) throw std::runtime_error("the window is gone");
  };
  EXPECT_THROW(CountSubsequencesBig(LongWord(), progress,
                                    {0, TCountKernel::kAuto, TCountMethod::kLetterByLetter}),
               std::runtime_error);
  WaitForHelpersToLeave();
  EXPECT_EQ(ThreadCount(), before) << "a helper was not joined";
  // And the next count runs as usual.
  EXPECT_EQ(Count(LongWord(), 0), LongWordCount());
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

TEST(CountSubsequencesTree, ProgressFollowsTheWorkOnTheUsableCpus) {
  {
    ProgressLog log;
    CountSubsequencesBig(std::string(1000, 'a'), log.Callbacks(), Tree(0));
    EXPECT_TRUE(log.max.empty());
    EXPECT_TRUE(log.positions.empty());
  }
  std::mt19937_64 random(5);
  // Enough work to keep three threads busy.
  const std::string word = RandomWord(200000, 8, random);
  const std::string reference = ReferenceCount(word);
  for (unsigned cpus : {1u, 2u, 3u}) {
    if (cpus > platform::UsableCpus()) break;
    {
      ScopedAffinity narrow(cpus);
      WaitForHelpersToLeave();
      const std::size_t threads_before = ThreadCount();
      ProgressLog log;
      // Asked for more threads than it may run on, it takes one for each CPU.
      EXPECT_EQ(BigToStr(CountSubsequencesBig(word, log.Callbacks(), Tree(16))), reference);
      EXPECT_EQ(log.most_threads, threads_before + cpus - 1) << cpus << " CPUs";
      ASSERT_GE(log.positions.size(), 10u) << cpus << " CPUs";
      log.ExpectContract(word.size());
    }
  }
}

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
    EXPECT_EQ(BigToStr(CountSubsequencesBig(word, log.Callbacks(), Tree(3))), reference);
    EXPECT_EQ(log.most_threads, threads_before + refused_from - 1);
    log.ExpectContract(word.size());
  }
}

TEST(CountSubsequencesTree, AProgressReportThatThrowsEndsTheCountAndItsThreads) {
  std::mt19937_64 random(9);
  const std::string word = RandomWord(200000, 8, random);
  WaitForHelpersToLeave();
  const std::size_t threads_before = ThreadCount();
  int reports = 0;
  const TCountProgress progress{{}, [&reports](std::int64_t) {
                                  if (++reports == 3) throw platform::Exception("stopped");
                                }};
  EXPECT_THROW_MSG(CountSubsequencesBig(word, progress, Tree(3)), platform::Exception, "stopped");
  EXPECT_EQ(reports, 3);
  WaitForHelpersToLeave();
  EXPECT_EQ(ThreadCount(), threads_before);
  // The pool and the numbers are gone: the next count starts afresh.
  EXPECT_EQ(TreeCount(word, 3), ReferenceCount(word));
}

}  // namespace
