// The exact count against closed forms and against GMP on random words, for every kernel
// and both thread counts, with the width and the progress reports.

#include <gmp.h>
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
#include "tests/test_support.h"

namespace {

class Mpz {
 public:
  Mpz() { mpz_init(value_); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  ~Mpz() { mpz_clear(value_); }
  mpz_t& Get() { return value_; }
  std::string Text() {
    std::vector<char> buffer(mpz_sizeinbase(value_, 10) + 2);
    mpz_get_str(buffer.data(), 10, value_);
    return buffer.data();
  }

 private:
  mpz_t value_;
};

// The recurrence in GMP, as the independent reference.
std::string ReferenceCount(const std::string& word) {
  Mpz r, next;
  std::array<Mpz, 256> last;
  mpz_set_ui(r.Get(), 1);
  for (char ch : word) {
    Mpz& l = last[static_cast<unsigned char>(ch)];
    mpz_mul_2exp(next.Get(), r.Get(), 1);
    mpz_sub(next.Get(), next.Get(), l.Get());
    mpz_swap(l.Get(), r.Get());
    mpz_swap(r.Get(), next.Get());
  }
  return r.Text();
}

std::string TwoToThe(unsigned n) {
  Mpz x;
  mpz_ui_pow_ui(x.Get(), 2, n);
  return x.Text();
}

std::string RandomWord(std::size_t n, int letters, std::mt19937_64& random) {
  std::uniform_int_distribution<int> pick(0, letters - 1);
  std::string word(n, ' ');
  for (char& c : word) c = static_cast<char>(letters == 256 ? pick(random) : 'A' + pick(random));
  return word;
}

std::string Count(const std::string& word, int threads = 1,
                  TCountKernel kernel = TCountKernel::kAuto) {
  const BigNumber r = CountSubsequencesBig(word, {}, threads, kernel);
  EXPECT_EQ(r.size(), BigCountWidth(word.size())) << "length " << word.size();
  return BigToStr(r);
}

TEST(CountSubsequencesBig, SmallWordsAndClosedForms) {
  std::string distinct100;
  for (int c = 1; c <= 100; ++c) distinct100 += static_cast<char>(c + 100);
  std::string all256;
  for (int c = 0; c < 256; ++c) all256 += static_cast<char>(c);
  std::string alternating(3001, 'a');
  for (std::size_t i = 1; i < alternating.size(); i += 2) alternating[i] = 'b';
  Mpz fibonacci;  // (ab)… of length n has F(n + 3) − 1 distinct subsequences
  mpz_fib_ui(fibonacci.Get(), alternating.size() + 3);
  mpz_sub_ui(fibonacci.Get(), fibonacci.Get(), 1);

  struct Case {
    const char* name;
    std::string word;
    std::string count;
  };
  const Case cases[] = {
      {"empty", "", "1"},
      {"abcd", "abcd", "16"},
      {"abab", "abab", "12"},
      {"aab", "aab", "6"},
      {"one letter 5000 times", std::string(5000, 'x'), "5001"},
      {"100 different bytes", distinct100, "1267650600228229401496703205376"},
      {"all 256 bytes", all256, TwoToThe(256)},
      {"abab… of 3001", alternating, fibonacci.Text()},
  };
  for (const Case& c : cases) EXPECT_EQ(Count(c.word), c.count) << c.name;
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

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer's build runs these tests for the two-thread counts, each of which
// takes it about ten seconds; it starts a helper thread of its own with the first thread.
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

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

// Threads of this process, as the system lists them.
std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

struct ProgressLog {
  std::vector<std::int64_t> max;
  std::vector<std::int64_t> positions;
  bool other_thread = false;
  bool position_before_max = false;
  std::size_t most_threads = 0;
  TCountProgress Callbacks() {
    const auto caller = std::this_thread::get_id();
    return {[this, caller](std::int64_t m) {
              other_thread |= std::this_thread::get_id() != caller;
              max.push_back(m);
            },
            [this, caller](std::int64_t p) {
              other_thread |= std::this_thread::get_id() != caller;
              position_before_max |= max.empty();
              positions.push_back(p);
              most_threads = std::max(most_threads, ThreadCount());
            }};
  }
};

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
  // A helper thread of an earlier count may still be leaving the list after its join.
  std::thread([] {}).join();  // the sanitizer's own thread, if any, starts with the first
  const std::size_t idle_threads = kUnderThreadSanitizer ? 2 : 1;
  for (int wait = 0; wait < 200 && ThreadCount() > idle_threads; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::size_t threads_before = ThreadCount();
  for (std::size_t n : {5000, 200000}) {  // one thread, two threads
    ProgressLog log;
    CountSubsequencesBig(RandomWord(n, 30, random), log.Callbacks(), 2);
    // A short word runs on the calling thread alone; a long one on one more.
    EXPECT_EQ(log.most_threads, threads_before + (n > 100000 ? 1 : 0)) << n;
    EXPECT_EQ(log.max, std::vector<std::int64_t>({static_cast<std::int64_t>(n)}));
    EXPECT_FALSE(log.position_before_max);
    EXPECT_FALSE(log.other_thread) << "progress must come from the calling thread";
    ASSERT_GE(log.positions.size(), 3u) << n;
    EXPECT_GT(log.positions.front(), 1000);
    for (std::size_t k = 1; k < log.positions.size(); ++k) {
      EXPECT_LT(log.positions[k - 1], log.positions[k]);
    }
    EXPECT_EQ(log.positions.back(), static_cast<std::int64_t>(n));
  }
}

}  // namespace
