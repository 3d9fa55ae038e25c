#pragma once
// Fixed-width non-negative decimal big numbers in limbs of 10^9, most significant limb
// first. The width is chosen by whoever creates a number and never changes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::int32_t LimbBase = 1000000000;

/// Limbs from most to least significant, each 0 … LimbBase − 1; leading zero limbs stay.
using BigNumber = std::vector<std::int32_t>;

/// A := A + B over A's limbs. Raises platform::ERangeError, leaving A unchanged, when B
/// has fewer limbs than A or the sum does not fit in A's width.
void BigAdd(BigNumber& a, const BigNumber& b);
/// A := A − B over A's limbs. Raises platform::ERangeError, leaving A unchanged, when B
/// has fewer limbs than A or B is larger than A.
void BigSub(BigNumber& a, const BigNumber& b);
/// The decimal text of A without leading zeros; "0" for zero and for no limbs.
std::string BigToStr(const BigNumber& a);
/// The text of BigToStr(a), handed to `take` in order, in pieces of at most 9 ×
/// `piece_limbs` digits, so that a count of hundreds of millions of digits is never held
/// as text whole. Stops as soon as `take` returns false, and returns whether it never did.
bool BigToStrInPieces(const BigNumber& a, std::size_t piece_limbs,
                      const std::function<bool(std::string_view)>& take);

/// Subtracts 11 from 10^18 + 10^9 + 10 in ten limbs, a borrow across two limbs, and
/// returns the text of the result: "1000000000999999999".
std::string SubtractionSelfCheck();
