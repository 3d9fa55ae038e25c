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

// Sets `out` to high · 2^64 + low, whatever the size of GMP's limbs (64 bits on 64-bit
// systems, 32 on 32-bit Windows).
inline void SetWords(Mpz& out, std::uint64_t low, std::uint64_t high) {
#if GMP_LIMB_BITS == 64
  mp_limb_t* limbs = mpz_limbs_write(out.get(), 2);
  limbs[0] = static_cast<mp_limb_t>(low);
  limbs[1] = static_cast<mp_limb_t>(high);
  mpz_limbs_finish(out.get(), 2);
#elif GMP_LIMB_BITS == 32
  mp_limb_t* limbs = mpz_limbs_write(out.get(), 4);
  limbs[0] = static_cast<mp_limb_t>(low);
  limbs[1] = static_cast<mp_limb_t>(low >> 32);
  limbs[2] = static_cast<mp_limb_t>(high);
  limbs[3] = static_cast<mp_limb_t>(high >> 32);
  mpz_limbs_finish(out.get(), 4);
#else
#error "GMP's limbs have 32 or 64 bits here"
#endif
}

}  // namespace exact_count
