// The 128-bit integers of 32-bit targets: every operation on the values where carries,
// borrows and the halves meet, against the built-in type where the compiler has one and
// against the identities of division and the full 64-bit product everywhere.

#include "platform/wide_uint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using platform::Uint128;

constexpr std::uint64_t kAll = ~std::uint64_t{0};

// Pairs each of the 8 halves with each as high and low word, giving 64 values. Zero is among them,
// so callers that divide must skip it.
std::vector<Uint128> Edges() {
  const std::uint64_t halves[] = {0,
                                  1,
                                  2,
                                  0xFFFFFFFF,
                                  std::uint64_t{1} << 32,
                                  std::uint64_t{1} << 63,
                                  kAll,
                                  0x9E3779B97F4A7C15};
  std::vector<Uint128> values;
  for (const std::uint64_t high : halves) {
    for (const std::uint64_t low : halves) values.emplace_back(high, low);
  }
  return values;
}

TEST(Uint128, TheIdentitiesOfDivisionAndTheFullProductHold) {
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1.
  EXPECT_EQ(Uint128::Multiply(kAll, kAll), Uint128(kAll - 1, 1));
  EXPECT_EQ(Uint128::Multiply(std::uint64_t{1} << 32, std::uint64_t{1} << 32), Uint128(1, 0));
  // The low word is 0, so the subtraction has to borrow from the high word.
  EXPECT_EQ(Uint128(1, 0) - 1, Uint128(0, kAll));
  EXPECT_EQ(Uint128(0, kAll) + 1, Uint128(1, 0));
  // Sums wrap modulo 2^128, so the largest value plus one is zero.
  EXPECT_EQ(Uint128(kAll, kAll) + 1, Uint128(0));
  for (const Uint128 a : Edges()) {
    for (const Uint128 b : Edges()) {
      // Holds even where a + b wraps, since the subtraction wraps back.
      EXPECT_EQ(a + b - b, a);
      EXPECT_EQ(a < b, a.High() < b.High() || (a.High() == b.High() && a.Low() < b.Low()));
      if (b == 0) continue;
      const Uint128 q = a / b;
      const Uint128 r = a % b;
      // The identity below needs this bound beside it: q = 0 with r = a would satisfy it alone.
      EXPECT_LT(r, b) << a.High() << ":" << a.Low() << " % " << b.High() << ":" << b.Low();
      EXPECT_EQ(q * b + r, a) << a.High() << ":" << a.Low() << " / " << b.High() << ":" << b.Low();
    }
  }
}

#ifdef __SIZEOF_INT128__
// __extension__ keeps pedantic builds from warning about a type outside ISO C++.
__extension__ typedef unsigned __int128 Builtin;

// Widened before the shift, because shifting a 64-bit value by 64 is undefined.
Builtin AsBuiltin(Uint128 v) { return (Builtin{v.High()} << 64) | v.Low(); }

TEST(Uint128, AgreesWithTheBuiltInType) {
  for (const Uint128 a : Edges()) {
    for (const Uint128 b : Edges()) {
      const Builtin x = AsBuiltin(a);
      const Builtin y = AsBuiltin(b);
      EXPECT_EQ(AsBuiltin(a + b), x + y);
      EXPECT_EQ(AsBuiltin(a - b), x - y);
      EXPECT_EQ(AsBuiltin(a * b), x * y);
      // One factor is widened first; otherwise the built-in product would lose its upper 64 bits.
      EXPECT_EQ(AsBuiltin(Uint128::Multiply(a.Low(), b.Low())), Builtin{a.Low()} * b.Low());
      EXPECT_EQ(a < b, x < y);
      if (y != 0) {
        EXPECT_EQ(AsBuiltin(a / b), x / y);
        EXPECT_EQ(AsBuiltin(a % b), x % y);
      }
    }
    // Counts on both sides of 64, where high bits move into the low word; 128 itself would be
    // undefined for the built-in type.
    for (const int bits : {0, 1, 31, 63, 64, 65, 127}) {
      EXPECT_EQ(AsBuiltin(a >> bits), AsBuiltin(a) >> bits);
    }
  }
}
#endif

}  // namespace
