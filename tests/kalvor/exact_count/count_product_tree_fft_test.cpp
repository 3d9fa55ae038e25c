// The product tree at lengths where its top products run on several threads each through
// FLINT's FFT (count_matrix_product.h, large_product.h): the count against the recurrence
// modulo two primes, which shares nothing with the tree but the word.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/large_product.h"
#include "platform/threads.h"
#include "tests/kalvor/exact_count/count_test_support.h"

namespace {

TEST(CountSubsequencesTree, TopProductsOnSeveralThreadsAgreeWithTheRecurrenceModuloPrimes) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "counts of 10^7 letters take minutes under the thread sanitizer";
#endif
  if (platform::UsableCpus() < 3) GTEST_SKIP() << "needs several threads for a product";
  std::mt19937_64 random(20270103);
  // Lengths whose top factors (half the count's bits) pass the threshold: about 0.57 bits
  // a letter over 2, 0.8 over 4.
  struct Case {
    int letters;
    std::size_t n;
  };
  for (const Case c : {Case{2, 32000000}, Case{4, 23000000}}) {
    const std::string word = RandomWord(c.n, c.letters, random);
    const BigNumber count = CountSubsequencesBig(word, {}, Tree(8));
    std::size_t leading = 0;
    while (leading < count.size() && count[leading] == 0) ++leading;
    const double bits = 9 * 3.3219 * static_cast<double>(count.size() - leading);
    ASSERT_GE(bits / 2, 64.0 * exact_count::tuning::kLargeProductThreadedFftLimbs * 1.05)
        << "the top products no longer reach FLINT's threshold: a longer word";
    for (const std::uint64_t p : {std::uint64_t{1000000007}, std::uint64_t{998244353}}) {
      EXPECT_EQ(Modulo(count, p), RecurrenceModulo(word, p))
          << c.n << " letters over " << c.letters << ", modulo " << p;
    }
  }
}

}  // namespace
