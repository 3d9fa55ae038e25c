// The product tree's count with the decimal conversion's table made beside the tree: the
// same digits as without, within the memory the check took, and the table itself within
// its bound where it is widest against its width.

#include "kalvor/exact_count/count_decimal_ahead.h"

#include <gtest/gtest.h>

#include <gmp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/decimal_conversion.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/reciprocal_division.h"
#include "kalvor/exact_count/task_pool.h"
#include "tests/kalvor/exact_count/count_test_support.h"

namespace {

TEST(DecimalAhead, TheTreesCountWithTheTableMadeAheadIsExactAndWithinItsNeed) {
  std::mt19937_64 random(41);
  const std::string word = RandomWord(2000000, 4, random);
  const exact_count::Letters letters = exact_count::LettersOf(word);
  const std::size_t threads = 6;
  const std::string without = BigToStr(exact_count::CountByProductTree(word, letters, {}, threads));
  const exact_count::TDecimalAheadFrom ahead(1);
  ASSERT_TRUE(exact_count::DecimalAheadPays(BigCountWidth(word.size()), 4, threads));
  const std::uint64_t model = exact_count::ProductTreeNumbersPeak(word.size(), 4, threads);
  exact_count::StartCountingGmpBytes();
  const BigNumber with = exact_count::CountByProductTree(word, letters, {}, threads);
  EXPECT_LE(exact_count::GmpPeakBytes(), model);
  EXPECT_EQ(BigToStr(with), without);
  constexpr std::uint64_t kPrime = 1000000007;
  EXPECT_EQ(Modulo(with, kPrime), RecurrenceModulo(word, kPrime));
}

// The table for widths just past a power of two holds the most against the number, and a
// conversion with it gives GMP's digits, at the first cut's boundary and beside it.
TEST(DecimalAhead, TheTableMadeAheadConvertsAsGmpAndStaysWithinItsBound) {
  exact_count::TaskPool pool(4, nullptr);
  gmp_randstate_t state;
  gmp_randinit_default(state);
  gmp_randseed_ui(state, 5);
  for (const std::size_t limbs : {std::size_t{1} << 18, (std::size_t{1} << 18) + 1}) {
    exact_count::StartCountingGmpBytes();
    const auto powers =
        exact_count::DecimalPowersAhead(limbs, pool.Threads(), exact_count::GmpProduct);
    ASSERT_NE(powers, nullptr) << limbs;
    EXPECT_LE(exact_count::GmpPeakBytes(), exact_count::DecimalPowersAheadMemory(limbs)) << limbs;
    // A value of the full width, and one far shorter than it, as a count is against the
    // width its letters allow.
    for (const bool full : {true, false}) {
      // GMP's exponents and bit counts are unsigned long, 32 bits on Windows.
      const unsigned long value_limbs = full ? static_cast<unsigned long>(limbs) : (1ul << 17) + 1;
      exact_count::Mpz value;
      mpz_ui_pow_ui(value.get(), 10, 9 * value_limbs);
      mpz_sub_ui(value.get(), value.get(), 1);
      exact_count::Mpz noise;
      mpz_urandomb(noise.get(), state, 20 * value_limbs);
      mpz_sub(value.get(), value.get(), noise.get());
      BigNumber out(limbs);
      exact_count::ToDecimalLimbsOnThreads(
          value.get(), out.data(), limbs, pool, [](std::size_t) {}, *powers);
      std::vector<char> text(mpz_sizeinbase(value.get(), 10) + 2);
      mpz_get_str(text.data(), 10, value.get());
      EXPECT_EQ(BigToStr(out), std::string(text.data())) << limbs << (full ? " full" : " short");
    }
  }
  gmp_randclear(state);
}

}  // namespace
