/*
 * Checks numbers held as limbs of nine decimal digits, the most significant first: their decimal
 * text, whole and in pieces, and their addition and subtraction in place. The first number's width
 * is fixed, so a result that does not fit raises ERangeError and leaves that number as it was.
 * Both operations also have to work when the two operands are the same object.
 */
#include "kalvor/exact_count/big_number.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/errors.h"
#include "tests/test_support.h"

namespace {

TEST(BigToStr, SkipsLeadingZeroLimbsAndPadsTheOthers) {
  struct Case {
    const char* name;
    BigNumber a;
    const char* text;
  };
  // Only the limbs after the first nonzero one are padded to nine digits: {7, 5} gives 7 and
  // 000000005. A number with no nonzero limb, or no limb at all, still prints one 0.
  const Case cases[] = {
      {"one zero limb", {0}, "0"},
      {"no limbs", {}, "0"},
      {"all zero", {0, 0, 0}, "0"},
      {"sixteen", {16}, "16"},
      {"inner zero limb", {0, 1, 0, 999999999}, "1000000000999999999"},
      {"small inner limb", {7, 5}, "7000000005"},
      {"largest limb", {999999999, 999999999}, "999999999999999999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BigToStr(c.a), c.text) << c.name;
    // In pieces of one, two and three limbs the same text comes out, no piece longer.
    for (std::size_t piece_limbs : {1, 2, 3}) {
      std::string joined;
      EXPECT_TRUE(BigToStrInPieces(c.a, piece_limbs, [&](std::string_view piece) {
        EXPECT_LE(piece.size(), 9 * piece_limbs) << c.name;
        joined += piece;
        return true;
      }));
      EXPECT_EQ(joined, c.text) << c.name << " in pieces of " << piece_limbs;
    }
  }
}

TEST(BigToStr, PiecesStopWhenTheirTakerDoes) {
  int pieces = 0;
  // The taker returns true for the first piece and false for the second, so limbs 3 and 4 are not
  // delivered and the result is false.
  EXPECT_FALSE(BigToStrInPieces({1, 2, 3, 4}, 1, [&](std::string_view) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2);
}

TEST(BigAddSub, CarryAndBorrowCrossLimbs) {
  // 999999999 + 1 fills the limb, leaving 0 and carrying 1 to its left; with three limbs below,
  // the carry has to pass through a full middle limb too.
  BigNumber a{0, 999999999};
  BigAdd(a, BigNumber{0, 1});
  EXPECT_EQ(a, (BigNumber{1, 0}));
  BigSub(a, BigNumber{0, 1});
  EXPECT_EQ(a, (BigNumber{0, 999999999}));

  BigNumber b{0, 999999999, 999999999};
  BigAdd(b, BigNumber{0, 0, 1});
  EXPECT_EQ(b, (BigNumber{1, 0, 0}));
  BigSub(b, BigNumber{0, 0, 1});
  EXPECT_EQ(b, (BigNumber{0, 999999999, 999999999}));
}

TEST(BigAddSub, ALongerSecondNumberIsReadFromItsFirstLimbs) {
  // Limbs pair up by index from the front, not by place value: 1 + 3 and 2 + 4, with 999 left out.
  BigNumber a{1, 2};
  BigAdd(a, BigNumber{3, 4, 999});
  EXPECT_EQ(a, (BigNumber{4, 6}));
}

TEST(BigAddSub, WhatWouldLeaveTheWidthIsRefusedAndTheNumberKept) {
  struct Case {
    const char* name;
    bool add;
    BigNumber a;
    BigNumber b;
    const char* message;
  };
  // In the first case limb 1 overflows into limb 0, which is full as well, so the carry has
  // nowhere to go.
  const Case cases[] = {
      {"carry out of limb 0",
       true,
       {999999999, 999999999},
       {0, 1},
       "BigAdd: the sum does not fit in 2 limbs"},
      {"borrow out of limb 0",
       false,
       {0, 5},
       {0, 6},
       "BigSub: the subtrahend is larger than the minuend"},
      {"shorter second number (add)",
       true,
       {1, 2},
       {1},
       "BigAdd: the second number has 1 limbs, fewer than the first (2)"},
      {"shorter second number (sub)",
       false,
       {1, 2},
       {},
       "BigSub: the second number has 0 limbs, fewer than the first (2)"},
  };
  for (const Case& c : cases) {
    BigNumber a = c.a;
    EXPECT_THROW_MSG(c.add ? BigAdd(a, c.b) : BigSub(a, c.b), platform::ERangeError, c.message)
        << c.name;
    // A refused call must not leave a half-finished result behind.
    EXPECT_EQ(a, c.a) << c.name;
  }
}

TEST(BigAddSub, ANumberAddedToOrTakenFromItself) {
  // 2 · 600000000 = 1200000000, which leaves 200000000 and carries 1. Writing a limb here changes
  // the second operand as well.
  BigNumber doubled{0, 600000000};
  BigAdd(doubled, doubled);
  EXPECT_EQ(doubled, (BigNumber{1, 200000000}));

  // The refused sum is undone with the number as it was before the call.
  const BigNumber too_large{600000000, 1};
  BigNumber a = too_large;
  EXPECT_THROW_MSG(BigAdd(a, a), platform::ERangeError, "BigAdd: the sum does not fit in 2 limbs");
  EXPECT_EQ(a, too_large);

  BigNumber b{7, 999999999};
  BigSub(b, b);
  EXPECT_EQ(b, (BigNumber{0, 0}));
}

TEST(BigAddSub, SubtractionSelfCheckBorrowsAcrossTwoLimbs) {
  // The text reads as the limbs 1, 0 and 999999999, the middle one printed as nine zeros.
  EXPECT_EQ(SubtractionSelfCheck(), "1000000000999999999");
}

}  // namespace
