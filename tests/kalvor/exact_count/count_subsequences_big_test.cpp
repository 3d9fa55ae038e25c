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
#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "tests/child_process.h"
#include "tests/kalvor/exact_count/count_test_support.h"
#include "tests/scoped_affinity.h"
#include "tests/test_support.h"

namespace {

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

TEST(CountSubsequencesBig, AWordGivenUpIsCountedByEachMethodAndLeftEmpty) {
  // By the product tree, from the front and from both ends: the same count as the word
  // kept, and the word gone once counted.
  std::mt19937 random(3);
  const auto word_of = [&](std::size_t n, int letters) {
    std::string word(n, ' ');
    for (char& c : word) c = static_cast<char>('A' + random() % letters);
    return word;
  };
  const std::string words[] = {word_of(200000, 2), word_of(3000, 30), word_of(60000, 9),
                               std::string(50, 'A')};
  ASSERT_TRUE(exact_count::ProductTreeIsFaster(words[0].size(), 2));
  ASSERT_FALSE(exact_count::ProductTreeIsFaster(words[1].size(), 30));
  ASSERT_TRUE(exact_count::BothEndsAreFaster(words[2].size(), 9));
  for (const std::string& kept : words) {
    std::string given = kept;
    EXPECT_EQ(CountSubsequencesBigReleasing(given), CountSubsequencesBig(kept)) << kept.size();
    EXPECT_EQ(given, "") << kept.size();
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

TEST(CountSubsequencesBig, AnUnavailableKernelIsRefused) {
  // As on a processor without the vector instructions, whatever this one has.
  const exact_count::ScopedProcessorWithout without(true, true);
  for (const TCountKernel kernel : {TCountKernel::kAvx512, TCountKernel::kAvx2}) {
    const char* reason = exact_count::KernelUnavailableReason(kernel);
    ASSERT_NE(reason, nullptr);
    EXPECT_THROW_MSG(CountSubsequencesBig("ab", {}, {1, kernel}), platform::Exception,
                     std::string("CountSubsequencesBig: ") + reason);
    EXPECT_EQ(exact_count::ChooseKernels(kernel).normalising, nullptr);
  }
  // The others count there, on the portable kernel.
  EXPECT_EQ(exact_count::ChooseKernels(TCountKernel::kAuto).normalising,
            exact_count::ChooseKernels(TCountKernel::kPortable).normalising);
  for (const TCountKernel kernel : {TCountKernel::kAuto, TCountKernel::kPortable}) {
    EXPECT_EQ(exact_count::KernelUnavailableReason(kernel), nullptr);
    EXPECT_EQ(Count("abab", 1, kernel), "12");
  }
}

#if !defined(_WIN32)  // data limits as Linux has them; Windows' job limits are tested there
// Under a data limit: a word whose numbers would not fit is refused before the count
// starts; one that fits is counted from both ends, the join's GMP numbers included.
TEST(CountSubsequencesBig, UnderADataLimitALongWordIsRefusedAndAShortOneCounted) {
  std::mt19937_64 random(12);
  const std::string fits = RandomWord(300000, 30, random);
  const std::string reference =
      Count(fits, 0, TCountKernel::kAuto, TCountMethod::kLetterByLetterFromFront);
  const std::string answer = child_process::TextFromChild([&]() -> std::string {
    if (!child_process::LimitBeyondNow(RLIMIT_DATA, "VmData:", 64u << 20)) {
      return "setrlimit failed";
    }
    std::string text = BigToStr(
        CountSubsequencesBig(fits, {}, {0, TCountKernel::kAuto, TCountMethod::kLetterByLetter}));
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

// The last position is n whatever the rounding of the progress model: a 100,000-letter word
// over 8 letters once ended at 99,999. Each method as the programs choose it.
TEST(CountSubsequencesBig, ProgressEndsAtTheLengthForEveryMethod) {
  struct Case {
    const char* name;
    std::size_t n;
    int letters;
  };
  const Case cases[] = {{"both ends", 100000, 8},
                        {"both ends, 30 letters", 250000, 30},
                        {"from the front", 30000, 30},
                        {"product tree", 100000, 2}};
  std::mt19937_64 random(18);
  for (const Case& c : cases) {
    ProgressLog log;
    CountSubsequencesBig(RandomWord(c.n, c.letters, random), log.Callbacks());
    log.ExpectContract(c.n);
    EXPECT_EQ(log.positions.back(), static_cast<std::int64_t>(c.n)) << c.name;
  }
}

#if !defined(_WIN32)  // limits as Linux sets them
// Under every address-space limit from half the checked need to twice it, a long count
// is either refused by its check before it starts or gives the right count: never an
// abort of GMP's, never a refusal on the way. The helpers' stacks and GMP's scratch once
// came after the check.
TEST(CountSubsequencesBig, UnderEveryLimitTheCheckBeforeTheCountIsTheOnlyRefusal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  // The letters in turn give the product tree its widest numbers, where its need is
  // closest to what it takes.
  std::mt19937_64 random(19);
  struct Case {
    std::size_t n;
    int letters;
    bool in_turn;
  };
  for (const auto& [n, letters, in_turn] :
       {Case{300000, 30, false}, Case{200000, 3, false}, Case{400000, 4, true}}) {
    std::string word = RandomWord(n, letters, random);
    if (in_turn) {
      for (std::size_t i = 0; i < n; ++i) word[i] = static_cast<char>('A' + i % letters);
    }
    const std::string reference = ReferenceCount(word);
    const std::size_t need = CountSubsequencesBigMemory(word);
    std::vector<std::size_t> extras;
    for (std::size_t step = 0; step <= 8; ++step) extras.push_back(need / 2 + step * need * 3 / 16);
    EXPECT_EQ(child_process::FailuresPastTheCheck(
                  extras, [&] { return need <= platform::AvailableMemory(); },
                  [&]() -> std::string {
                    return BigToStr(CountSubsequencesBig(word)) == reference ? "" : "a wrong count";
                  }),
              "")
        << n << " letters over " << letters << ", the check asks for " << need << " bytes";
  }
}
#endif

}  // namespace
