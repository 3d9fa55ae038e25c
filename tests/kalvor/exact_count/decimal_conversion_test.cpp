// The decimal conversion on several threads against GMP's own: at every place where it
// cuts (numbers of 9·2^k digits and their neighbours), with long runs of zeros and nines
// inside the pieces, on one thread and on several, into text and into limbs of 10^9.

#include "kalvor/exact_count/decimal_conversion.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/task_pool.h"
#include "platform/errors.h"
#include "platform/threads.h"
#include "tests/test_support.h"

namespace {

using exact_count::DecimalCut;
using exact_count::Mpz;
using exact_count::TaskPool;

std::string Gmp(const Mpz& value) {
  std::vector<char> text(mpz_sizeinbase(value.get(), 10) + 2);
  mpz_get_str(text.data(), 10, value.get());
  return text.data();
}

// The limbs of 10^9 of GMP's digits, most significant first, `limbs` of them.
std::vector<std::int32_t> GmpLimbs(const Mpz& value, std::size_t limbs) {
  const std::string digits = Gmp(value);
  std::vector<std::int32_t> out(limbs, 0);
  std::size_t end = digits.size();
  for (std::size_t limb = limbs; limb > 0 && end > 0 && digits != "0"; --limb) {
    const std::size_t begin = end >= 9 ? end - 9 : 0;
    out[limb - 1] = std::stoi(digits.substr(begin, end - begin));
    end = begin;
  }
  return out;
}

Mpz TenToThe(unsigned long e) {
  Mpz v;
  mpz_ui_pow_ui(v.get(), 10, e);
  return v;
}

// Numbers of `digits` digits and around them: 10^d − 1 (all nines), 10^d, 10^d + 1,
// 10^(d−1) (a one and zeros, which every lower piece must pad), and random ones.
std::vector<Mpz> AroundTenToThe(unsigned long d, std::mt19937_64& random) {
  std::vector<Mpz> values;
  for (const long delta : {-1L, 0L, 1L}) {
    Mpz v = TenToThe(d);
    if (delta < 0) mpz_sub_ui(v.get(), v.get(), 1);
    if (delta > 0) mpz_add_ui(v.get(), v.get(), 1);
    values.push_back(std::move(v));
  }
  values.push_back(TenToThe(d - 1));
  for (int i = 0; i < 2; ++i) {
    Mpz v = TenToThe(d - 1);
    Mpz r;
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, static_cast<unsigned long>(random()));
    mpz_urandomm(r.get(), state, v.get());
    gmp_randclear(state);
    mpz_mul_ui(v.get(), v.get(), 9);
    mpz_add(v.get(), v.get(), r.get());  // in [9 · 10^(d−1), 10^d): d digits
    values.push_back(std::move(v));
  }
  return values;
}

TEST(DecimalConversion, AgreesWithGmpAtEveryCutAndItsNeighbours) {
  std::mt19937_64 random(20261221);
  TaskPool one(1, nullptr);
  TaskPool four(4, nullptr);
  for (unsigned k = 0; k <= 9; ++k) {
    for (const unsigned long unit : {9ul, 8ul}) {
      const unsigned long d = unit << k;
      for (const Mpz& v : AroundTenToThe(d, random)) {
        const std::string expected = Gmp(v);
        // Leaves of one limb cut down to 10^9, every cut through a reciprocal (Newton's
        // steps at the top from 2^6 limbs), the first cut's quotient in three parts and
        // the next level's in halves, the text on one thread and the limbs on four; two
        // and three put leaves across the cuts, the cuts from 4 limbs through reciprocals
        // (the top in two halves, the quotients below whole), and from none.
        for (const std::size_t leaf : {1u, 2u, 3u}) {
          const DecimalCut cut{leaf,
                               leaf == 1   ? 1u
                               : leaf == 2 ? 4u
                                           : 1u << 20,
                               leaf == 1 ? 1u : 64u};
          EXPECT_EQ(exact_count::ToDecimalStringOnThreads(v.get(), leaf == 1 ? one : four, cut),
                    expected)
              << d << " digits, leaves of " << leaf;
          const std::size_t limbs = (expected.size() + 8) / 9 + (leaf == 3 ? 1 : 0);
          std::vector<std::int32_t> out(limbs, -1);
          std::size_t converted = 0;
          exact_count::ToDecimalLimbsOnThreads(
              v.get(), out.data(), limbs, leaf == 2 ? one : four,
              [&](std::size_t n) {
                static std::mutex lock;
                const std::lock_guard<std::mutex> guard(lock);
                converted += n;
              },
              cut);
          EXPECT_EQ(out, GmpLimbs(v, limbs)) << d << " digits, leaves of " << leaf;
          EXPECT_EQ(converted, limbs);
        }
      }
    }
  }
}

TEST(DecimalConversion, SmallValuesAndTheDefaultCut) {
  TaskPool pool(3, nullptr);
  for (const unsigned long v : {0ul, 1ul, 999999999ul, 1000000000ul}) {
    Mpz n;
    mpz_set_ui(n.get(), v);
    EXPECT_EQ(exact_count::ToDecimalStringOnThreads(n.get(), pool), std::to_string(v));
  }
  // Large enough that the default cut gives every thread several pieces.
  Mpz big = TenToThe(1500000);
  mpz_sub_ui(big.get(), big.get(), 12345);
  Mpz power;
  mpz_ui_pow_ui(power.get(), 3, 2000000);
  mpz_sub(big.get(), big.get(), power.get());
  EXPECT_EQ(exact_count::ToDecimalStringOnThreads(big.get(), pool), Gmp(big));
}

// At sizes where the large cuts divide through reciprocals and FLINT multiplies (the first
// cut's quotient past kLargeProductThreadedFftLimbs), with the default cut: the digits
// GMP's, the bytes GMP and FLINT hold at once within the need checked before.
TEST(DecimalConversion, LargeCutsThroughReciprocalsAgreeWithGmpWithinTheirMemory) {
  const unsigned all = platform::UsableCpus();
  for (const auto& [bits, threads] : std::vector<std::pair<std::size_t, unsigned>>{
           {2000000, 4}, {30000000, 4}, {30000000, std::max(all, 2u)}}) {
    Mpz v;
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, static_cast<unsigned long>(bits));
    mpz_urandomb(v.get(), state, static_cast<mp_bitcnt_t>(bits));
    gmp_randclear(state);
    const std::string expected = Gmp(v);
    TaskPool pool(threads, nullptr);
    exact_count::StartCountingGmpBytes();
    const std::string digits = exact_count::ToDecimalStringOnThreads(v.get(), pool);
    const std::size_t peak = exact_count::GmpPeakBytes();
    EXPECT_TRUE(digits == expected) << bits << " bits on " << threads << " threads";
    EXPECT_LE(peak, exact_count::DecimalConversionMemory(bits, threads))
        << bits << " bits on " << threads << " threads";
  }
}

TEST(DecimalConversion, AValueThatDoesNotFitOrIsNegativeIsRefused) {
  TaskPool pool(2, nullptr);
  std::vector<std::int32_t> out(4);
  const Mpz fits = TenToThe(36);  // 37 digits: five limbs
  for (const std::size_t leaf : {1u, 4u}) {
    EXPECT_THROW_MSG(exact_count::ToDecimalLimbsOnThreads(fits.get(), out.data(), out.size(), pool,
                                                          [](std::size_t) {}, {leaf}),
                     platform::ERangeError, "the count outgrew its width");
  }
  Mpz negative;
  mpz_set_si(negative.get(), -5);
  EXPECT_THROW_MSG(exact_count::ToDecimalStringOnThreads(negative.get(), pool),
                   platform::ERangeError, "the count outgrew its width");
}

}  // namespace
