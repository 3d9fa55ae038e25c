/*
 * Checks the 64-bit count of distinct subsequences on small words and on both sides of the signed
 * limit, which words of n different bytes, with their count of 2^n, reach exactly.
 */
#include "kalvor/count_subsequences.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "tests/test_support.h"

namespace {

// The first `count` byte values from 1 up, each once.
std::string DistinctBytes(int count) {
  // The bytes stay different only up to a count of 255.
  std::string word;
  for (int b = 1; b <= count; ++b) word += static_cast<char>(b);
  return word;
}

TEST(CountSubsequences, CountsDistinctSubsequencesWithTheEmptyOne) {
  struct Case {
    const char* name;
    std::string word;
    std::int64_t count;
  };
  // A repeated letter subtracts the count from before its last use. After 62 bytes the first one
  // again gives 2·2^62 − 1, and the last one again 2^63 − 2^61 = 2^62 + 2^61.
  const Case cases[] = {
      {"empty", "", 1},
      {"abcd", "abcd", 16},
      {"aab", "aab", 6},
      {"aaa", "aaa", 4},
      {"abab", "abab", 12},
      {"case counts", "Aa", 4},
      {"high bytes", "\xC4\xC4\xE4", 6},
      {"62 different bytes", DistinctBytes(62), std::int64_t{1} << 62},
      // The doubling leaves the signed range but the result does not: 2^63 - 1 exactly.
      {"62 different bytes, then the first again", DistinctBytes(62) + '\x01', INT64_MAX},
      {"62 different bytes, then the last again", DistinctBytes(62) + '\x3E',
       (std::int64_t{1} << 62) + (std::int64_t{1} << 61)},
  };
  for (const Case& c : cases) EXPECT_EQ(CountSubsequences(c.word), c.count) << c.name;
}

TEST(CountSubsequences, RefusesACountBeyondTheSigned64BitRange) {
  // 2^63 is one past the limit; 2^64 and 2^200 would both wrap to 0 in 64 bits.
  for (int distinct : {63, 64, 200}) {
    EXPECT_THROW_MSG(CountSubsequences(DistinctBytes(distinct)), platform::ERangeError,
                     "The count exceeds the 64-bit range (more than 9223372036854775807); "
                     "\"count VL\" gives the exact count")
        << distinct;
  }
}

}  // namespace
