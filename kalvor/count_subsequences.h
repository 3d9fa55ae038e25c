#pragma once
// The number of distinct subsequences of a word, the empty one included, in 64 bits.

#include <cstdint>
#include <string_view>

/// What the refusal of a count beyond 64 bits says before it points to the exact count,
/// which the window and the command line offer under different names.
inline constexpr char kCountBeyond64Bits[] =
    "The count exceeds the 64-bit range (more than 9223372036854775807)";

/// Counts in linear time. Raises platform::ERangeError when the count exceeds
/// 2^63 − 1, instead of showing a wrapped value (its text: kCountBeyond64Bits, then
/// that "count VL" gives the exact count), and platform::EOutOfMemory before counting
/// when its table of n + 1 counts would not fit in memory.
std::int64_t CountSubsequences(std::string_view word);
