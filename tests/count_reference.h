#pragma once
// For the exact count's tests and benchmarks: the recurrence in GMP, straightforward and
// independent of the count under test, as the reference both compare with.

#include <gmp.h>

#include <array>
#include <string>
#include <string_view>

namespace count_reference {

// The decimal text of `x`.
inline std::string Text(const mpz_t x) {
  std::string text(mpz_sizeinbase(x, 10) + 2, '\0');
  mpz_get_str(text.data(), 10, x);
  text.resize(text.find('\0'));
  return text;
}

// The recurrence: R := 2R − Last[c], Last[c] := the old R, from R = 1.
inline std::string ReferenceCount(std::string_view word) {
  mpz_t r, next;
  std::array<mpz_t, 256> last;
  mpz_init_set_ui(r, 1);
  mpz_init(next);
  for (auto& l : last) mpz_init(l);
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    mpz_mul_2exp(next, r, 1);
    mpz_sub(next, next, last[c]);
    mpz_swap(last[c], r);
    mpz_swap(r, next);
  }
  std::string text = Text(r);
  for (auto& l : last) mpz_clear(l);
  mpz_clear(next);
  mpz_clear(r);
  return text;
}

// 2^n in decimal.
inline std::string TwoToThe(unsigned n) {
  mpz_t x;
  mpz_init(x);
  mpz_ui_pow_ui(x, 2, n);
  std::string text = Text(x);
  mpz_clear(x);
  return text;
}

}  // namespace count_reference
