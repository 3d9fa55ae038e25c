#pragma once
// Unsigned 128-bit integers, for sums and products of 64-bit counts that are checked
// against the 64-bit range after the fact, and for the exact count's short numbers.
// GCC and clang have them built in on 64-bit targets; 32-bit targets (32-bit Windows
// among them) lack them and take Uint128, which has just the operations those callers
// use. It is defined everywhere so that its tests can compare it with the built-in type.

#include <bit>
#include <compare>
#include <cstdint>

namespace platform {

/// Unsigned 128-bit arithmetic modulo 2^128 from two 64-bit halves.
class Uint128 {
 public:
  constexpr Uint128() = default;
  // Implicit, as for the built-in type: counts and constants mix with it freely.
  constexpr Uint128(std::uint64_t low) : low_(low) {}  // NOLINT(google-explicit-constructor)
  constexpr Uint128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

  constexpr std::uint64_t High() const { return high_; }
  constexpr std::uint64_t Low() const { return low_; }
  explicit constexpr operator std::uint64_t() const { return low_; }

  friend constexpr bool operator==(const Uint128&, const Uint128&) = default;
  // High half first: the defaulted order compares the members in this order.
  friend constexpr std::strong_ordering operator<=>(const Uint128&, const Uint128&) = default;

  friend constexpr Uint128 operator+(Uint128 a, Uint128 b) {
    const std::uint64_t low = a.low_ + b.low_;
    return {a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low};
  }
  friend constexpr Uint128 operator-(Uint128 a, Uint128 b) {
    return {a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_};
  }
  friend constexpr Uint128 operator*(Uint128 a, Uint128 b) {
    const Uint128 low = Multiply(a.low_, b.low_);
    return {low.high_ + a.low_ * b.high_ + a.high_ * b.low_, low.low_};
  }
  friend constexpr Uint128 operator/(Uint128 a, Uint128 b) {
    Uint128 quotient, remainder;
    Divide(a, b, quotient, remainder);
    return quotient;
  }
  friend constexpr Uint128 operator%(Uint128 a, Uint128 b) {
    Uint128 quotient, remainder;
    Divide(a, b, quotient, remainder);
    return remainder;
  }
  friend constexpr Uint128 operator>>(Uint128 a, int bits) {
    if (bits >= 64) return {0, a.high_ >> (bits - 64)};
    if (bits == 0) return a;
    return {a.high_ >> bits, (a.low_ >> bits) | (a.high_ << (64 - bits))};
  }
  constexpr Uint128& operator+=(Uint128 b) { return *this = *this + b; }
  constexpr Uint128& operator-=(Uint128 b) { return *this = *this - b; }
  constexpr Uint128& operator*=(Uint128 b) { return *this = *this * b; }

  /// The full product of two 64-bit numbers, from their 32-bit halves.
  static constexpr Uint128 Multiply(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kHalf = 0xFFFFFFFF;
    const std::uint64_t low_low = (a & kHalf) * (b & kHalf);
    const std::uint64_t low_high = (a & kHalf) * (b >> 32);
    const std::uint64_t high_low = (a >> 32) * (b & kHalf);
    const std::uint64_t middle = (low_low >> 32) + (low_high & kHalf) + (high_low & kHalf);
    return {(a >> 32) * (b >> 32) + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
            (middle << 32) | (low_low & kHalf)};
  }

 private:
  // By 64-bit division where both fit (the callers' usual case), else bit by bit from
  // the dividend's highest set bit. Division by zero is the caller's fault, as for the
  // built-in type.
  static constexpr void Divide(Uint128 a, Uint128 b, Uint128& quotient, Uint128& remainder) {
    quotient = 0;
    remainder = 0;
    if (a.high_ == 0 && b.high_ == 0) {
      quotient = a.low_ / b.low_;
      remainder = a.low_ % b.low_;
      return;
    }
    const int top = a.high_ != 0 ? 127 - std::countl_zero(a.high_) : 63 - std::countl_zero(a.low_);
    for (int bit = top; bit >= 0; --bit) {
      const std::uint64_t next = bit >= 64 ? (a.high_ >> (bit - 64)) & 1 : (a.low_ >> bit) & 1;
      // The remainder stays below the divisor, so twice it may pass 2^128 only when the
      // divisor is 2^127 or more; it then exceeds the divisor, and the wrapped difference
      // is the right one.
      const bool beyond = (remainder.high_ >> 63) != 0;
      remainder = {(remainder.high_ << 1) | (remainder.low_ >> 63), (remainder.low_ << 1) | next};
      if (beyond || remainder >= b) {
        remainder -= b;
        if (bit >= 64) {
          quotient.high_ |= std::uint64_t{1} << (bit - 64);
        } else {
          quotient.low_ |= std::uint64_t{1} << bit;
        }
      }
    }
  }

  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 WideUint;
#else
using WideUint = Uint128;
#endif

/// The halves of a WideUint, whichever type it is.
constexpr std::uint64_t Low64(WideUint v) { return static_cast<std::uint64_t>(v); }
constexpr std::uint64_t High64(WideUint v) { return static_cast<std::uint64_t>(v >> 64); }

}  // namespace platform
