#include "kalvor/exact_count/reciprocal_division.h"

#include <stdexcept>

namespace exact_count {

namespace {

constexpr mp_bitcnt_t kGuard = Reciprocal::kGuardBits;

// Up to this precision the reciprocal comes from one GMP division: its cost is nothing
// beside the products above it, and Newton's steps start early enough that the decimal
// conversion's tests reach them with numbers of a few thousand digits.
constexpr mp_bitcnt_t kNewtonLeastBits = 1024;

mp_bitcnt_t Bits(mpz_srcptr v) { return mpz_sgn(v) == 0 ? 0 : mpz_sizeinbase(v, 2); }

// floor(D · 2^t / 2^d): the divisor's top t bits (exact, shifted up, when it has fewer).
void TopBits(mpz_ptr out, mpz_srcptr divisor, mp_bitcnt_t d, mp_bitcnt_t t) {
  if (d > t) {
    mpz_fdiv_q_2exp(out, divisor, d - t);
  } else {
    mpz_mul_2exp(out, divisor, t - d);
  }
}

// A product of which one factor may be negative.
void SignedProduct(mpz_ptr out, mpz_srcptr a, mpz_srcptr b, const IntegerProduct& multiply) {
  if (mpz_sgn(b) >= 0) {
    multiply(out, a, b);
    return;
  }
  Mpz magnitude;
  mpz_neg(magnitude.get(), b);
  multiply(out, a, magnitude.get());
  mpz_neg(out, out);
}

// X ≈ 2^(d + p) / D. With x = X / 2^p and D' = D / 2^d in [1/2, 1), a step from h bits to
// p is x + x · (1 − D' · x): the error squares, so h a little over p / 2 suffices. Only the
// divisor's top p + kGuard bits matter at precision p, and 1 − D' · x is known to cancel
// its top h bits, so the second product is of two numbers of about p / 2 bits.
void Newton(mpz_ptr x, mpz_srcptr divisor, mp_bitcnt_t d, mp_bitcnt_t p,
            const IntegerProduct& multiply) {
  const mp_bitcnt_t t = p + kGuard;
  Mpz top;
  TopBits(top.get(), divisor, d, t);
  if (p <= kNewtonLeastBits) {
    Mpz power;
    mpz_setbit(power.get(), t + p);
    mpz_tdiv_q(x, power.get(), top.get());
    return;
  }
  const mp_bitcnt_t h = p / 2 + kGuard / 2;
  Mpz xh;
  Newton(xh.get(), divisor, d, h, multiply);
  // E = 2^(t+h) − D_t · X_h, about 2^t in size, of which the top p − h bits matter.
  Mpz e;
  multiply(e.get(), top.get(), xh.get());
  top = Mpz();
  Mpz one;
  mpz_setbit(one.get(), t + h);
  mpz_sub(e.get(), one.get(), e.get());
  one = Mpz();
  mpz_fdiv_q_2exp(e.get(), e.get(), h);
  Mpz term;
  SignedProduct(term.get(), xh.get(), e.get(), multiply);
  e = Mpz();
  mpz_fdiv_q_2exp(term.get(), term.get(), h + kGuard);
  mpz_mul_2exp(x, xh.get(), p - h);
  mpz_add(x, x, term.get());
}

}  // namespace

void GmpProduct(mpz_ptr product, mpz_srcptr a, mpz_srcptr b) { mpz_mul(product, a, b); }

Reciprocal::Reciprocal(mpz_srcptr divisor, mp_bitcnt_t precision, const IntegerProduct& multiply)
    : divisor_(divisor), divisor_bits_(Bits(divisor)), precision_(precision) {
  if (mpz_sgn(divisor) <= 0) throw std::invalid_argument("a reciprocal of a non-positive divisor");
  Newton(value_.get(), divisor, divisor_bits_, precision, multiply);
}

Reciprocal::Reciprocal(mpz_srcptr root, const Reciprocal& square, mp_bitcnt_t precision,
                       const IntegerProduct& multiply)
    : divisor_(root), divisor_bits_(Bits(root)), precision_(precision) {
  if (square.precision_ < precision + kGuard) {
    throw std::invalid_argument("the reciprocal of the square is too short");
  }
  // With Y ≈ 2^(d2 + p') / r² (the square's, cut to p' = p + kGuard bits),
  // r · Y / 2^(d2 − d + kGuard) ≈ 2^(d + p) / r; the error of Y shrinks by the shift.
  Mpz y;
  mpz_fdiv_q_2exp(y.get(), square.value_.get(), square.precision_ - (precision + kGuard));
  multiply(value_.get(), root, y.get());
  mpz_fdiv_q_2exp(value_.get(), value_.get(), square.divisor_bits_ - divisor_bits_ + kGuard);
}

int Reciprocal::Divide(mpz_ptr quotient, mpz_ptr remainder, mpz_srcptr dividend,
                       const IntegerProduct& multiply) const {
  const mp_bitcnt_t a = Bits(dividend);
  if (mpz_cmp(dividend, divisor_) < 0) {
    mpz_set_ui(quotient, 0);
    mpz_set(remainder, dividend);
    return 0;
  }
  const mp_bitcnt_t q = a - divisor_bits_ + 1;  // the quotient has at most this many bits
  if (q + kGuard > precision_) {
    // A quotient wider than the reciprocal holds comes in two parts, as in long division:
    // the top part from the dividend's top bits, the rest from the remainder and the
    // dividend's low bits, each as wide as the reciprocal allows (and split again if
    // not). A first cut used once needs no reciprocal wider than half its quotient.
    const mp_bitcnt_t width = precision_ - kGuard;
    if (width < 2 * kGuard) {
      mpz_tdiv_qr(quotient, remainder, dividend, divisor_);
      return 0;
    }
    const mp_bitcnt_t low = q - width;
    Mpz top;
    mpz_fdiv_q_2exp(top.get(), dividend, low);
    Mpz high;
    Mpz rest;
    int steps = Divide(high.get(), rest.get(), top.get(), multiply);
    top = Mpz();
    mpz_mul_2exp(rest.get(), rest.get(), low);
    Mpz bits;
    mpz_fdiv_r_2exp(bits.get(), dividend, low);
    mpz_add(rest.get(), rest.get(), bits.get());
    bits = Mpz();
    steps += Divide(quotient, remainder, rest.get(), multiply);
    mpz_mul_2exp(high.get(), high.get(), low);
    mpz_add(quotient, quotient, high.get());
    return steps;
  }
  // Q ≈ (A / 2^(d − g)) · (X / 2^(p − p')) / 2^(p' + g) with p' = q + g: the dividend's
  // bits below the divisor's top g and the reciprocal's beyond the quotient's width only
  // move the estimate by a fraction of a unit, its error then a unit or two.
  const mp_bitcnt_t p = q + kGuard;
  {
    Mpz x;
    mpz_fdiv_q_2exp(x.get(), value_.get(), precision_ - p);
    Mpz top;
    TopBits(top.get(), dividend, divisor_bits_, kGuard);
    multiply(quotient, top.get(), x.get());
  }
  mpz_fdiv_q_2exp(quotient, quotient, p + kGuard);
  multiply(remainder, quotient, divisor_);
  mpz_sub(remainder, dividend, remainder);
  // The estimate is off by a unit or two; an estimate further off (a fault in the
  // reciprocal, which the tests would show) ends in GMP's division of the remainder
  // instead of a loop of as many steps.
  constexpr int kMostSteps = 4;
  int steps = 0;
  while (steps < kMostSteps && mpz_sgn(remainder) < 0) {
    mpz_sub_ui(quotient, quotient, 1);
    mpz_add(remainder, remainder, divisor_);
    ++steps;
  }
  while (steps < kMostSteps && mpz_cmp(remainder, divisor_) >= 0) {
    mpz_add_ui(quotient, quotient, 1);
    mpz_sub(remainder, remainder, divisor_);
    ++steps;
  }
  if (mpz_sgn(remainder) < 0 || mpz_cmp(remainder, divisor_) >= 0) {
    Mpz more;
    mpz_fdiv_qr(more.get(), remainder, remainder, divisor_);
    mpz_add(quotient, quotient, more.get());
    ++steps;
  }
  return steps;
}

}  // namespace exact_count
