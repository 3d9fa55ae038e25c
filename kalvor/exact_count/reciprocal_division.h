#pragma once
// Division of large integers through a reciprocal, so that a division costs two products
// and runs on as many threads as the products do. GMP divides on one thread and works out
// its inverse anew for every division; the decimal conversion divides many numbers by the
// same few powers, so each power's reciprocal is computed once (Newton's iteration, or
// from the reciprocal of its square) and shared by all divisions by it.

#include <gmp.h>

#include <functional>

#include "kalvor/exact_count/gmp_number.h"

namespace exact_count {

/// `product` = `a` × `b` for non-negative `a` and `b`; `product` is neither of them. The
/// divisions take it so that their large products can run on several threads.
using IntegerProduct = std::function<void(mpz_ptr product, mpz_srcptr a, mpz_srcptr b)>;

/// GMP's own product, on the calling thread.
void GmpProduct(mpz_ptr product, mpz_srcptr a, mpz_srcptr b);

/// X ≈ 2^(bits(D) + precision) / D for a divisor D > 0, within a few units: enough to find
/// the quotients of up to `precision` − kReciprocalGuardBits bits by D with one product and
/// the remainder with another.
class Reciprocal {
 public:
  /// Bits beyond a quotient's that the reciprocal must hold.
  static constexpr mp_bitcnt_t kGuardBits = 64;

  /// By Newton's iteration, each step doubling the precision. `divisor` must outlive it.
  Reciprocal(mpz_srcptr divisor, mp_bitcnt_t precision, const IntegerProduct& multiply);
  /// The reciprocal of `root`, from `square`, the reciprocal of root²: 1/r = r · (1/r²), one
  /// product instead of a Newton iteration. `square` must hold kGuardBits more than
  /// `precision`; `root` must outlive the result.
  Reciprocal(mpz_srcptr root, const Reciprocal& square, mp_bitcnt_t precision,
             const IntegerProduct& multiply);
  Reciprocal(const Reciprocal&) = delete;
  Reciprocal& operator=(const Reciprocal&) = delete;

  mp_bitcnt_t Precision() const { return precision_; }
  mpz_srcptr Value() const { return value_.get(); }
  std::size_t Limbs() const { return value_.Limbs(); }

  /// `quotient` = floor(`dividend` / D), `remainder` = `dividend` mod D for a non-negative
  /// dividend, which neither output may be. A quotient wider than the precision allows
  /// goes to GMP's division. Returns the correction steps taken (tests watch them).
  int Divide(mpz_ptr quotient, mpz_ptr remainder, mpz_srcptr dividend,
             const IntegerProduct& multiply) const;

 private:
  mpz_srcptr divisor_;
  mp_bitcnt_t divisor_bits_;
  mp_bitcnt_t precision_;
  Mpz value_;
};

}  // namespace exact_count
