#include "kalvor/exact_count/big_number.h"

#include <algorithm>

#include "platform/errors.h"

namespace {

void RequireWidth(const BigNumber& a, const BigNumber& b, const char* operation) {
  if (b.size() < a.size()) {
    throw platform::ERangeError(std::string(operation) + ": the second number has " +
                                std::to_string(b.size()) + " limbs, fewer than the first (" +
                                std::to_string(a.size()) + ")");
  }
}

// The carry (or borrow) is kept in a variable and settled on the next limb, which is
// what adding it to that limb at once amounts to; returns what leaves limb 0.
int AddLimbs(BigNumber& a, const BigNumber& b) {
  int carry = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    std::int32_t v = a[i] + b[i] + carry;
    carry = v >= LimbBase;
    if (carry) v -= LimbBase;
    a[i] = v;
  }
  return carry;
}

int SubLimbs(BigNumber& a, const BigNumber& b) {
  int borrow = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    std::int32_t v = a[i] - b[i] - borrow;
    borrow = v < 0;
    if (borrow) v += LimbBase;
    a[i] = v;
  }
  return borrow;
}

}  // namespace

void BigAdd(BigNumber& a, const BigNumber& b) {
  RequireWidth(a, b, "BigAdd");
  // The undo of a refused sum needs B as it was; when B is A itself, that is a copy.
  if (&a == &b) {
    const BigNumber addend = b;
    BigAdd(a, addend);
    return;
  }
  if (AddLimbs(a, b) != 0) {
    SubLimbs(a, b);  // modulo the width, this restores A exactly
    throw platform::ERangeError("BigAdd: the sum does not fit in " + std::to_string(a.size()) +
                                " limbs");
  }
}

void BigSub(BigNumber& a, const BigNumber& b) {
  RequireWidth(a, b, "BigSub");
  if (SubLimbs(a, b) != 0) {
    AddLimbs(a, b);
    throw platform::ERangeError("BigSub: the subtrahend is larger than the minuend");
  }
}

bool BigToStrInPieces(const BigNumber& a, std::size_t piece_limbs,
                      const std::function<bool(std::string_view)>& take) {
  const std::size_t m = a.size();
  std::size_t first = 0;
  while (first < m && a[first] == 0) ++first;
  if (first == m) return take("0");
  piece_limbs = std::max<std::size_t>(piece_limbs, 1);
  std::string text(9 * std::min(piece_limbs, m - first), '0');
  std::size_t length = 0;
  // The first non-zero limb without leading zeros, every following one as 9 digits.
  char digits[10];
  int count = 0;
  for (std::int32_t v = a[first]; v > 0; v /= 10) digits[count++] = static_cast<char>('0' + v % 10);
  while (count > 0) text[length++] = digits[--count];
  for (std::size_t i = first + 1; i < m; ++i) {
    if (length + 9 > text.size()) {
      if (!take(std::string_view(text.data(), length))) return false;
      length = 0;
    }
    std::int32_t v = a[i];
    for (int k = 8; k >= 0; --k) {
      text[length + static_cast<std::size_t>(k)] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    length += 9;
  }
  return take(std::string_view(text.data(), length));
}

std::string BigToStr(const BigNumber& a) {
  std::string text;
  text.reserve(9 * a.size());
  // Pieces of half a megabyte: the text is held once, not also as one whole piece.
  BigToStrInPieces(a, std::size_t{1} << 16, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

std::string SubtractionSelfCheck() {
  BigNumber a(10), b(10);
  a[7] = 1;
  a[8] = 1;
  a[9] = 10;
  b[9] = 11;
  BigSub(a, b);
  return BigToStr(a);
}
