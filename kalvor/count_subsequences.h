#pragma once
// The number of distinct subsequences of a word, the empty one included, in 64 bits.

#include <cstdint>
#include <string_view>

/// Counts in linear time. Raises platform::ERangeError when the count exceeds
/// 2^63 − 1, instead of showing a wrapped value.
std::int64_t CountSubsequences(std::string_view word);
