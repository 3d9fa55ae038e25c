// The exact count against closed forms and against GMP on random words, for every kernel
// and worker count, with the width, the progress reports and the threads it uses.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "count_kernel_cases.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "platform/errors.h"
#include "platform/threads.h"
#include "tests/child_process.h"
#include "tests/kalvor/exact_count/count_test_support.h"
#include "tests/scoped_affinity.h"
#include "tests/test_support.h"

namespace {

// The letter-by-letter count, whatever the choice between the methods would take.
std::string Count(const std::string& word, int threads = 1,
                  TCountKernel kernel = TCountKernel::kAuto,
                  TCountMethod method = TCountMethod::kStreaming) {
  const BigNumber r = CountSubsequencesBig(word, {}, threads, kernel, method);
  EXPECT_EQ(r.size(), BigCountWidth(word.size())) << "length " << word.size();
  return BigToStr(r);
}
std::string Count(const std::string& word, int threads, ProgressLog& log) {
  const BigNumber r = CountSubsequencesBig(word, log.Callbacks(), threads, TCountKernel::kAuto,
                                           TCountMethod::kStreaming);
  EXPECT_EQ(r.size(), BigCountWidth(word.size())) << "length " << word.size();
  return BigToStr(r);
}

// Letter by letter from the front only, and from both ends at any length.
struct EndsCase {
  const char* name;
  TCountMethod method;
};
constexpr EndsCase kEveryEnds[] = {{"from the front", TCountMethod::kStreamingFromFront},
                                   {"from both ends", TCountMethod::kStreamingFromBothEnds}};

TEST(CountSubsequencesBig, SmallWordsAndClosedForms) {
  for (const EndsCase& ends : kEveryEnds) {
    for (const ClosedFormCase& c : ClosedFormCases(3001)) {
      EXPECT_EQ(Count(c.word, 1, TCountKernel::kAuto, ends.method), c.count)
          << c.name << ", " << ends.name;
    }
    // The halves share no letter, or one only, or the back half is all one letter.
    for (const char* word : {"a", "ab", "abcd", "abca", "abcabc", "xyzaaaa", "aaaaxyz"}) {
      EXPECT_EQ(Count(word, 1, TCountKernel::kAuto, ends.method), ReferenceCount(word))
          << word << ", " << ends.name;
    }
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
      const std::string reference = ReferenceCount(word);
      for (const EndsCase& ends : kEveryEnds) {
        EXPECT_EQ(Count(word, 1, GetParam().kernel, ends.method), reference)
            << n << " letters over " << letters << ", " << ends.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, CountSubsequencesBigKernel, testing::ValuesIn(kEveryKernel),
                         KernelCaseName);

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
  ASSERT_EQ(StreamingCountThreads(n, 4), std::min(4u, platform::UsableCpus()));
  EXPECT_EQ(StreamingCountThreads(20000), 1u);
  for (unsigned cpus = 1; cpus <= 3 && cpus <= platform::UsableCpus(); ++cpus) {
    ScopedAffinity narrow(cpus);
    EXPECT_EQ(StreamingCountThreads(n), cpus);
    EXPECT_EQ(StreamingCountThreads(n, 2), std::min(cpus, 2u));
    WaitForHelpersToLeave();
    const std::size_t before = ThreadCount();
    ProgressLog log;
    EXPECT_EQ(Count(LongWord(), 0, log), LongWordCount()) << cpus << " CPUs";
    EXPECT_EQ(log.most_threads, before + cpus - 1) << cpus << " CPUs";
  }
}

TEST(CountSubsequencesBig, ThreadsThatCannotStartLeaveTheCountToTheOthers) {
  const std::size_t workers = StreamingCountThreads(LongWord().size());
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

#if !defined(_WIN32)  // data limits as Linux has them; Windows' job limits are tested there
// Under a data limit: a word whose numbers would not fit is refused before the count
// starts; one that fits is counted from both ends, the join's GMP numbers included.
TEST(CountSubsequencesBig, UnderADataLimitALongWordIsRefusedAndAShortOneCounted) {
  std::mt19937_64 random(12);
  const std::string fits = RandomWord(300000, 30, random);
  const std::string reference =
      Count(fits, 0, TCountKernel::kAuto, TCountMethod::kStreamingFromFront);
  const std::string answer = child_process::TextFromChild([&]() -> std::string {
    if (!child_process::LimitBeyondNow(RLIMIT_DATA, "VmData:", 64u << 20)) {
      return "setrlimit failed";
    }
    std::string text =
        BigToStr(CountSubsequencesBig(fits, {}, 0, TCountKernel::kAuto, TCountMethod::kStreaming));
    // 10^7 letters over 255: about 390 MB of numbers, counted from both ends.
    std::mt19937_64 more(13);
    const std::string too_long = RandomWord(10000000, 256, more);
    try {
      CountSubsequencesBig(too_long);
      text += " and counted";
    } catch (const platform::EOutOfMemory& error) {
      text += std::string(" and ") + error.what();
    }
    return text;
  });
  EXPECT_EQ(answer, reference + " and " + platform::EOutOfMemory().what());
}
#endif

TEST(CountSubsequencesBig, AFailingProgressReportStopsAndJoinsEveryHelper) {
  WaitForHelpersToLeave();
  const std::size_t before = ThreadCount();
  int calls = 0;
  TCountProgress progress;
  progress.set_position = [&calls](std::int64_t) {
    if (++calls == 3) throw std::runtime_error("the window is gone");
  };
  EXPECT_THROW(
      CountSubsequencesBig(LongWord(), progress, 0, TCountKernel::kAuto, TCountMethod::kStreaming),
      std::runtime_error);
  WaitForHelpersToLeave();
  EXPECT_EQ(ThreadCount(), before) << "a helper was not joined";
  // And the next count runs as usual.
  EXPECT_EQ(Count(LongWord(), 0), LongWordCount());
}

}  // namespace
