#pragma once
// GMP integers for the counts that multiply, and their conversion to the decimal limbs of a
// BigNumber.

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "kalvor/exact_count/task_pool.h"

namespace exact_count {

// A GMP integer, initialised and cleared with its scope; moved by swapping.
class Mpz {
 public:
  Mpz() { mpz_init(v_); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  Mpz(Mpz&& other) noexcept {
    mpz_init(v_);
    mpz_swap(v_, other.v_);
  }
  Mpz& operator=(Mpz&& other) noexcept {
    mpz_swap(v_, other.v_);
    return *this;
  }
  ~Mpz() { mpz_clear(v_); }
  mpz_ptr get() { return v_; }
  mpz_srcptr get() const { return v_; }
  std::size_t Limbs() const { return mpz_size(v_); }

 private:
  mpz_t v_;
};

using MpzList = std::vector<Mpz>;

// The splits for ToDecimalLimbs that give every thread of `pool` a part (at most eight).
int DecimalSplits(const TaskPool& pool);

// Writes `value`, below 10^(9 × limbs), as `limbs` decimal limbs of 10^9, most significant
// first, from `out` on. GMP's conversion runs on one thread; a large number is first split
// by a power of 10^9 into halves that are converted on separate threads of `pool`, at most
// `splits` times. `converted(limbs)` is called after each part with the number of its limbs.
// Raises platform::ERangeError when the value is negative or does not fit.
void ToDecimalLimbs(const Mpz& value, std::int32_t* out, std::size_t limbs, TaskPool& pool,
                    int splits, const std::function<void(std::size_t)>& converted);

}  // namespace exact_count
