// The join of both ends, R × S − Σ Last[c] × D[c], against GMP: with numbers whose halves
// are large enough that, with few products, each product of halves runs on several
// threads (FLINT's FFT), and with small ones.

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_both_ends.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/task_pool.h"
#include "platform/threads.h"
#include "tests/kalvor/exact_count/count_test_support.h"

namespace {

using exact_count::Mpz;

// A number of `limbs` ordinary limbs of 10^8, least significant first, the top one not 0.
std::vector<std::int32_t> RandomLimbs(std::size_t limbs, std::mt19937_64& random) {
  std::uniform_int_distribution<std::int32_t> pick(0, 99999999);
  std::vector<std::int32_t> v(limbs);
  for (std::int32_t& limb : v) limb = pick(random);
  v.back() = std::max(v.back(), 1);
  return v;
}

Mpz ToMpz(const std::vector<std::int32_t>& limbs) {
  std::string digits;
  digits.reserve(8 * limbs.size());
  char piece[16];
  for (std::size_t i = limbs.size(); i-- > 0;) {
    std::snprintf(piece, sizeof piece, "%08d", limbs[i]);
    digits += piece;
  }
  Mpz v;
  mpz_set_str(v.get(), digits.c_str(), 10);
  return v;
}

TEST(JoinEnds, AgreesWithGmpForFewLargeProductsAndForSmallOnes) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "numbers of 10^7 digits take minutes under the thread sanitizer";
#endif
  std::mt19937_64 random(20270104);
  // 700000 limbs of 10^8: halves of 2.8·10^6 digits, 145000 binary limbs.
  for (const std::size_t limbs : {std::size_t{700000}, std::size_t{3000}}) {
    const auto r = RandomLimbs(limbs, random), s = RandomLimbs(limbs, random);
    // Last[c] × D[c] stays below R × S: a smaller D.
    const auto last = RandomLimbs(limbs, random), d = RandomLimbs(limbs - 2, random);
    std::vector<std::int32_t> d_padded = d;
    d_padded.resize(limbs, 0);
    exact_count::EndNumbers front, back;
    front.limbs = back.limbs = limbs;
    front.r = r.data();
    back.r = s.data();
    front.last['a'] = last.data();
    back.last['a'] = d_padded.data();
    Mpz expected, subtracted;
    mpz_mul(expected.get(), ToMpz(r).get(), ToMpz(s).get());
    mpz_mul(subtracted.get(), ToMpz(last).get(), ToMpz(d).get());
    mpz_sub(expected.get(), expected.get(), subtracted.get());
    const std::size_t width = 2 * limbs * 8 / 9 + 2;
    exact_count::TaskPool pool(std::min(8u, platform::UsableCpus()), nullptr);
    const BigNumber joined = exact_count::JoinEnds(front, back, width, pool, {});
    std::string text(mpz_sizeinbase(expected.get(), 10) + 2, '\0');
    mpz_get_str(text.data(), 10, expected.get());
    text.resize(std::strlen(text.c_str()));
    EXPECT_EQ(BigToStr(joined), text) << limbs << " limbs";
  }
}

}  // namespace
