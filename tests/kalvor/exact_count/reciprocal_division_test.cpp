// Division through a reciprocal against GMP's exact division: the reciprocal from one
// division, from Newton's steps and from the reciprocal of a square, the quotient's
// corrections where the remainder is 0 or the divisor − 1, and quotients wider than the
// reciprocal, in parts.

#include "kalvor/exact_count/reciprocal_division.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalvor/exact_count/gmp_number.h"

namespace {

using exact_count::Mpz;
using exact_count::Reciprocal;

Mpz Power(unsigned long base, unsigned long e) {
  Mpz v;
  mpz_ui_pow_ui(v.get(), base, e);
  return v;
}

Mpz Random(mp_bitcnt_t bits, unsigned long seed) {
  Mpz v;
  gmp_randstate_t state;
  gmp_randinit_default(state);
  gmp_randseed_ui(state, seed);
  mpz_urandomb(v.get(), state, bits);
  gmp_randclear(state);
  mpz_setbit(v.get(), bits - 1);
  return v;
}

// |X − floor(2^(bits(D) + p) / D)|, the reciprocal's error in units.
unsigned long ErrorOf(const Reciprocal& x, mpz_srcptr divisor) {
  Mpz exact;
  mpz_setbit(exact.get(), mpz_sizeinbase(divisor, 2) + x.Precision());
  mpz_tdiv_q(exact.get(), exact.get(), divisor);
  mpz_sub(exact.get(), exact.get(), x.Value());
  mpz_abs(exact.get(), exact.get());
  return mpz_fits_ulong_p(exact.get()) ? mpz_get_ui(exact.get()) : ~0ul;
}

struct Divisor {
  std::string name;
  Mpz value;
};

// Divisors at the edges of their width (a power of two, all ones) and the conversion's own.
std::vector<Divisor> Divisors() {
  std::vector<Divisor> out;
  out.push_back({"5^9", Power(5, 9)});
  out.push_back({"5^(9*2^10)", Power(5, 9 << 10)});
  out.push_back({"2^20000", Power(2, 20000)});
  Mpz ones = Power(2, 30011);
  mpz_sub_ui(ones.get(), ones.get(), 1);
  out.push_back({"2^30011-1", std::move(ones)});
  out.push_back({"random 40000 bits", Random(40000, 7)});
  return out;
}

TEST(ReciprocalDivision, ReciprocalsAreWithinTwoUnitsAtEveryPrecision) {
  for (const Divisor& d : Divisors()) {
    // One division below 1024 bits, Newton's steps above, by up to eight steps at 2·10^5.
    for (const mp_bitcnt_t p : {100ul, 1024ul, 1025ul, 4099ul, 200000ul}) {
      std::size_t products = 0;
      const Reciprocal x(d.value.get(), p, [&](mpz_ptr out, mpz_srcptr a, mpz_srcptr b) {
        ++products;
        mpz_mul(out, a, b);
      });
      EXPECT_LE(ErrorOf(x, d.value.get()), 2u) << d.name << ", precision " << p;
      EXPECT_EQ(products > 0, p > 1024) << d.name << ", precision " << p;
    }
  }
  // From the reciprocal of the square, as the conversion finds its lower levels.
  for (const Divisor& d : Divisors()) {
    Mpz square;
    mpz_mul(square.get(), d.value.get(), d.value.get());
    const Reciprocal of_square(square.get(), 150000, exact_count::GmpProduct);
    const Reciprocal x(d.value.get(), of_square, 150000 - Reciprocal::kGuardBits,
                       exact_count::GmpProduct);
    EXPECT_LE(ErrorOf(x, d.value.get()), 2u) << d.name << " from its square";
  }
}

TEST(ReciprocalDivision, QuotientAndRemainderAgreeWithGmpAtTheCorrectionEdges) {
  for (const Divisor& d : Divisors()) {
    const mp_bitcnt_t bits = mpz_sizeinbase(d.value.get(), 2);
    const Reciprocal x(d.value.get(), bits + 3000, exact_count::GmpProduct);
    std::vector<std::pair<std::string, Mpz>> dividends;
    for (const mp_bitcnt_t q : {1ul, 64ul, bits / 2, bits + 3000 - Reciprocal::kGuardBits}) {
      const Mpz k = Random(q, q);
      Mpz exact;
      mpz_mul(exact.get(), k.get(), d.value.get());
      Mpz below;
      mpz_sub_ui(below.get(), exact.get(), 1);
      Mpz above;
      mpz_add_ui(above.get(), exact.get(), 1);
      Mpz last;  // remainder D − 1
      mpz_add(last.get(), exact.get(), d.value.get());
      mpz_sub_ui(last.get(), last.get(), 1);
      const std::string of = std::to_string(q) + "-bit k";
      dividends.emplace_back("k*D, " + of, std::move(exact));
      dividends.emplace_back("k*D-1, " + of, std::move(below));
      dividends.emplace_back("k*D+1, " + of, std::move(above));
      dividends.emplace_back("k*D+D-1, " + of, std::move(last));
    }
    Mpz d_less = Mpz();
    mpz_sub_ui(d_less.get(), d.value.get(), 1);
    dividends.emplace_back("D-1", std::move(d_less));
    dividends.emplace_back("0", Mpz());
    Mpz d_same;
    mpz_set(d_same.get(), d.value.get());
    dividends.emplace_back("D", std::move(d_same));
    // Quotients wider than the reciprocal holds come in two parts and in three (a first
    // cut's, by a reciprocal half its width), the part at the edge of the width.
    const mp_bitcnt_t width = bits + 3000 - Reciprocal::kGuardBits;
    dividends.emplace_back("twice the width", Random(bits + 2 * width, 3));
    dividends.emplace_back("three times the width", Random(bits + 3 * width - 1, 4));
    Mpz two_parts = Random(width + 1, 5);
    mpz_mul(two_parts.get(), two_parts.get(), d.value.get());
    dividends.emplace_back("k*D, k one bit past the width", std::move(two_parts));
    for (const auto& [name, a] : dividends) {
      Mpz q;
      Mpz r;
      const int steps = x.Divide(q.get(), r.get(), a.get(), exact_count::GmpProduct);
      Mpz eq;
      Mpz er;
      mpz_tdiv_qr(eq.get(), er.get(), a.get(), d.value.get());
      EXPECT_EQ(mpz_cmp(q.get(), eq.get()), 0) << d.name << ", " << name;
      EXPECT_EQ(mpz_cmp(r.get(), er.get()), 0) << d.name << ", " << name;
      // Up to two steps for each part.
      EXPECT_LE(steps, name.find("width") == std::string::npos ? 2 : 6) << d.name << ", " << name;
    }
  }
}

}  // namespace
