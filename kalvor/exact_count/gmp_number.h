#pragma once
// GMP integers for the counts that multiply (decimal_conversion.h converts them to the
// decimal limbs of a BigNumber).

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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

}  // namespace exact_count
