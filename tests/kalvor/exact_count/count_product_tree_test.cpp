// The product-tree count against GMP's letter-by-letter count and against ours, over every number
// of different letters from 1 to 8, at lengths around the leaves, the threads' segments and the
// choice between the methods.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sched.h>
#endif

#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/shared_transforms.h"
#include "platform/errors.h"
#include "platform/threads.h"
#include "tests/child_process.h"
#include "tests/kalvor/exact_count/count_test_support.h"
#include "tests/test_support.h"

namespace {

std::string LetterByLetterCount(const std::string& word) {
  return BigToStr(
      CountSubsequencesBig(word, {}, {2, TCountKernel::kAuto, TCountMethod::kLetterByLetter}));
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

TEST(CountSubsequencesTree, RandomWordsAgreeWithGmpAndTheLetterByLetterCount) {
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
      EXPECT_EQ(LetterByLetterCount(word), reference) << where;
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
    if (!exact_count::ProductTreeIsFaster(boundary, letters)) continue;
    for (std::size_t step = boundary / 2; step > 0; step /= 2) {
      if (exact_count::ProductTreeIsFaster(boundary - step, letters)) boundary -= step;
    }
    for (std::size_t n : {boundary - 1, boundary}) {
      EXPECT_EQ(exact_count::ProductTreeIsFaster(n, letters), n == boundary);
      const std::string word = RandomWord(n, static_cast<int>(letters), random);
      const std::string chosen = BigToStr(CountSubsequencesBig(word));
      EXPECT_EQ(chosen, n == boundary ? LetterByLetterCount(word) : TreeCount(word, 0))
          << n << " over " << letters;
    }
  }
}

// The memory need sizes the matrices' entries by the widest any word can give: every entry
// of a segment's matrix is at most the count of a word of one letter more, and the count
// is largest for the letters in turn. Every word of a few letters stays below the bound;
// the letters in turn come within a few bits of it, so the bound is not 2^letters either.
TEST(CountSubsequencesTree, NoWordHasACountWiderThanTheNeedAllowsItsEntries) {
  const auto count = [](const std::vector<int>& word) {
    std::uint64_t r = 1;
    std::uint64_t last[8] = {};
    for (int c : word) r = 2 * r - std::exchange(last[c], r);
    return r;
  };
  for (const auto& [letters, longest] : {std::pair{2, 14}, std::pair{3, 10}, std::pair{4, 8}}) {
    for (int n = 1; n <= longest; ++n) {
      std::vector<int> word(static_cast<std::size_t>(n), 0);
      std::uint64_t most = 0;
      for (;;) {  // every word of n letters, as the digits of a number in base `letters`
        most = std::max(most, count(word));
        std::size_t i = 0;
        while (i < word.size() && ++word[i] == letters) word[i++] = 0;
        if (i == word.size()) break;
      }
      const std::size_t bits = exact_count::ProductTreeEntryBits(n - 1, letters);
      EXPECT_LT(most, std::uint64_t{1} << bits) << n << " letters over " << letters;
    }
  }
  for (std::size_t letters = 1; letters <= 8; ++letters) {
    std::string in_turn(100000, ' ');
    for (std::size_t i = 0; i < in_turn.size(); ++i)
      in_turn[i] = static_cast<char>('A' + i % letters);
    mpz_t reference;
    mpz_init_set_str(reference, ReferenceCount(in_turn).c_str(), 10);
    const std::size_t bits = mpz_sizeinbase(reference, 2);
    mpz_clear(reference);
    const std::size_t bound = exact_count::ProductTreeEntryBits(in_turn.size() - 1, letters);
    EXPECT_LE(bits, bound) << letters;
    EXPECT_GE(bits + 4, bound) << letters;
  }
}

// The numbers GMP holds at once, scratch included, stay within the model the need is built
// on, for the widest numbers (the letters in turn) and random words on several threads. On
// one thread, whose order is fixed, over 4 letters in turn, GMP's peak is within 10 % of the
// model: the tree holding more (more numbers alive, wider ones, products with more
// scratch) fails here, and so does a model grown a quarter looser than the tree. With the
// threshold of the shared transforms lowered, the full nodes' transforms are the peak from
// the lower levels on, and turned off, the products are. A word whose eighths are in turn
// rich and sparse (a letter other than A every 16th) has nodes whose left factors are of
// the full size and whose right ones are below the shared transforms' threshold: they
// multiply in pairs on one thread each, which the model bounds as GMP's products alone.
TEST(CountSubsequencesTree, GmpHoldsNoMoreThanTheModelOfThePeak) {
  struct Case {
    std::size_t n, letters;
    bool in_turn;
    std::size_t threads;
    std::size_t shared_from = 0;  // the shared transforms from so many limbs (0: measured)
    bool shared_off = false;
    bool sparse_eighths = false;
  };
  std::vector<Case> cases = {{4000000, 4, true, 1}, {4000000, 4, true, 1, 0, true}};
  for (std::size_t letters : {2, 3, 4}) {
    for (bool in_turn : {true, false}) cases.push_back({2000000, letters, in_turn, 6});
  }
  // The full nodes' transforms from the lower levels on (with FLINT).
  for (std::size_t letters : {2, 4}) cases.push_back({2000000, letters, true, 6, 2000});
  cases.push_back({4000000, 4, true, 1, 2000});
  for (std::size_t letters : {2, 4})
    cases.push_back({2000000, letters, false, 6, 2000, false, true});
  std::mt19937_64 random(23);
  for (const Case& c : cases) {
    std::string word = RandomWord(c.n, static_cast<int>(c.letters), random);
    if (c.in_turn) {
      for (std::size_t i = 0; i < word.size(); ++i)
        word[i] = static_cast<char>('A' + i % c.letters);
    }
    if (c.sparse_eighths) {
      for (std::size_t i = 0; i < word.size(); ++i) {
        if ((i * 8 / word.size()) % 2 == 1 && i % 16 != 0) word[i] = 'A';
      }
    }
    const std::string where = std::to_string(c.n) + " letters over " + std::to_string(c.letters) +
                              (c.in_turn ? " in turn, " : ", ") + std::to_string(c.threads) +
                              " threads" + (c.shared_from != 0 ? ", transforms shared" : "") +
                              (c.shared_off ? ", none shared" : "") +
                              (c.sparse_eighths ? ", eighths rich and sparse" : "");
    std::optional<exact_count::TSharedTransformsFrom> shared;
    if (c.shared_from != 0 || c.shared_off) shared.emplace(c.shared_off ? 0 : c.shared_from);
    const std::uint64_t model = exact_count::ProductTreeNumbersPeak(c.n, c.letters, c.threads);
    exact_count::StartCountingGmpBytes();
    exact_count::CountByProductTree(word, exact_count::LettersOf(word), {}, c.threads);
    const std::size_t peak = exact_count::GmpPeakBytes();
    EXPECT_LE(peak, model) << where;
    if (c.threads == 1) {
      // The tree's own part, not the conversion's, which may be the larger.
      EXPECT_GE(peak * 5 / 4, exact_count::ProductTreeOwnPeak(c.n, c.letters, c.threads)) << where;
    }
  }
}

#if !defined(_WIN32)  // data limits as Linux has them; Windows' job limits are tested there
TEST(CountSubsequencesTree, AWordWhoseMatricesWouldNotFitIsRefusedBeforeItStarts) {
  std::mt19937_64 random(8);
  const std::string word = RandomWord(10000000, 4, random);  // about 70 MB of matrices
  ASSERT_TRUE(exact_count::ProductTreeIsFaster(word.size(), 4));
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

TEST(CountSubsequencesTree, ACountUnderAnAddressSpaceLimitOfItsNeedIsCounted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  // On two threads, whose own stacks are few, the shared transforms map FLINT's library
  // and start its pool: the need counts both, else the count would run short of address
  // space (and stop with the error) although its check let it through.
  std::mt19937_64 random(12);
  const std::string word = RandomWord(10000000, 2, random);
  const TCountOptions options{2, TCountKernel::kAuto, TCountMethod::kProductTree};
  const std::string answer = child_process::TextFromChild([&]() -> std::string {
    const std::uint64_t need = CountSubsequencesBigMemory(word, options);
    if (!child_process::LimitBeyondNow(RLIMIT_AS, "VmSize:", need)) return "setrlimit failed";
    try {
      return BigToStr(CountSubsequencesBig(word, {}, options));
    } catch (const platform::EOutOfMemory& error) {
      return error.what();
    }
  });
  EXPECT_TRUE(answer == BigToStr(CountSubsequencesBig(word, {}, options))) << answer.substr(0, 80);
}

TEST(CountSubsequencesTree, AWordThatFitsOnlyOnFewerThreadsIsCountedOnThem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  // Under a limit between the need on one thread and the need on all of them, the count
  // runs on fewer threads instead of refusing; the check before it agrees.
  const std::size_t all = platform::UsableCpus();
  std::mt19937_64 random(10);
  const std::string word = RandomWord(1000000, 4, random);
  ASSERT_TRUE(exact_count::ProductTreeIsFaster(word.size(), 4));
  const std::size_t least = exact_count::ProductTreeNeed(word.size(), 4, 1).Total();
  const std::size_t most = exact_count::ProductTreeNeed(word.size(), 4, all).Total();
  if (most < least + (4u << 20)) GTEST_SKIP() << "one thread needs about as much as " << all;
  const std::size_t limit = least + (most - least) / 2;
  const std::string answer = child_process::TextFromChild([&]() -> std::string {
    if (!child_process::LimitBeyondNow(RLIMIT_DATA, "VmData:", limit)) return "setrlimit failed";
    try {
      if (CountSubsequencesBigMemory(word) > limit) return "the check would refuse it";
      return BigToStr(CountSubsequencesBig(word));
    } catch (const platform::EOutOfMemory& error) {
      return error.what();
    }
  });
  const std::string expected = BigToStr(CountSubsequencesBig(word));  // unlimited, all threads
  EXPECT_TRUE(answer == expected) << answer.substr(0, 80);
}
#endif

TEST(CountSubsequencesTree, TheWordIsLetGoOnceReadBeforeTheTopOfTheTree) {
  // On one thread and on several: once, after every leaf and before the largest products
  // and the decimal conversion, which the progress reports still to come.
  std::mt19937_64 random(9);
  const std::string word = RandomWord(100000, 2, random);
  const std::string expected = ReferenceCount(word);
  for (std::size_t threads : {1, 4}) {
    std::atomic<std::int64_t> position{0};  // the word may be let go on another thread
    std::vector<std::int64_t> released_at;
    const TCountProgress progress{[](std::int64_t) {}, [&](std::int64_t at) { position = at; }};
    const BigNumber count =
        exact_count::CountByProductTree(word, exact_count::LettersOf(word), progress, threads,
                                        [&] { released_at.push_back(position.load()); });
    EXPECT_EQ(BigToStr(count), expected) << threads;
    ASSERT_EQ(released_at.size(), 1u) << threads;
    EXPECT_LT(released_at[0], static_cast<std::int64_t>(word.size()) * 9 / 10) << threads;
  }
}

}  // namespace
