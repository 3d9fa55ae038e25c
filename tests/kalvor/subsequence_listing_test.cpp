#include "kalvor/subsequence_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kalvor/count_subsequences.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "tests/child_process.h"
#include "tests/test_support.h"

namespace {

using test_support::Entries;

using Strings = std::vector<std::string>;

constexpr std::size_t kPlenty = std::numeric_limits<std::size_t>::max();

TEST(AddSubsequence, AddsTheLowBytesOfTheValues) {
  platform::TStringList list;
  EXPECT_TRUE(AddSubsequence({}, list));
  EXPECT_TRUE(AddSubsequence({0x61, 0x162, 0xFFFFFFE4u}, list));
  EXPECT_TRUE(AddSubsequence(TPermutation(40, 'x'), list));  // more than a word can have
  EXPECT_EQ(Entries(list), (Strings{"", "ab\xE4", std::string(40, 'x')}));
}

TEST(ListSubsequences, ListsSortsAndCountsByLength) {
  struct Case {
    const char* name;
    std::string word;
    Strings sorted;  // empty: not checked entry by entry
    std::vector<std::int32_t> histogram;
    std::int64_t total;
  };
  const Case cases[] = {
      {"abcd",
       "abcd",
       {"", "a", "ab", "abc", "abcd", "abd", "ac", "acd", "ad", "b", "bc", "bcd", "bd", "c", "cd",
        "d"},
       {1, 4, 6, 4, 1},
       16},
      {"aab", "aab", {"", "a", "a", "aa", "aab", "ab", "ab", "b"}, {1, 2, 2, 1}, 6},
      {"empty word", "", {""}, {1}, 1},
      // Case variants compare equal in the sort; ties stand in byte order, so the copies
      // of "a" stay together and count once.
      {"aAa", "aAa", {"", "A", "a", "a", "Aa", "aA", "aa", "aAa"}, {1, 2, 3, 1}, 7},
      {"Windows-1252 letters", "b\xE4", {"", "\xE4", "b", "b\xE4"}, {1, 2, 1}, 4},
      {"ten letters", "abcdefghij", {}, {1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1}, 1024},
  };
  for (const Case& c : cases) {
    const TSubsequenceListing listing = ListSubsequences(c.word, kPlenty, "root");
    EXPECT_EQ(listing.list.Count(), std::size_t{1} << c.word.size()) << c.name;
    if (!c.sorted.empty()) {
      EXPECT_EQ(Entries(listing.list), c.sorted) << c.name;
    }
    EXPECT_EQ(listing.histogram, c.histogram) << c.name;
    EXPECT_EQ(listing.total, c.total) << c.name;
  }
}

TEST(ListSubsequences, TotalEqualsTheLinearCountForRandomWords) {
  std::mt19937 random(16);
  const std::string alphabets[] = {"ab", "abc", "aA", "aAbB\xE4\xC4", "xyz01 "};
  for (int round = 0; round < 60; ++round) {
    const std::string& alphabet = alphabets[round % 5];
    std::string word(random() % 15, ' ');
    for (char& ch : word) ch = alphabet[random() % alphabet.size()];
    const TSubsequenceListing listing = ListSubsequences(word, kPlenty, "de");
    EXPECT_EQ(listing.total, CountSubsequences(word)) << "\"" << word << "\"";
    std::int64_t sum = 0;
    for (std::int32_t h : listing.histogram) sum += h;
    EXPECT_EQ(sum, listing.total) << "\"" << word << "\"";
  }
}

TEST(ListSubsequences, RefusesBeforeListingWhenMemoryIsShort) {
  const std::string word = "abcdefghijkl";
  const auto need = static_cast<std::size_t>(ListingMemory(word.size()));  // some 100 kB
  EXPECT_THROW_MSG(ListSubsequences(word, need - 1, "root"), platform::EOutOfMemory,
                   "Zu wenig Arbeitsspeicher");
  EXPECT_EQ(ListSubsequences(word, need, "root").total, 4096);
}

TEST(ListSubsequences, ThirtyTwoLettersAreRefusedByTheEnumerationNotByMemory) {
  EXPECT_THROW_MSG(ListSubsequences(std::string(32, 'a'), 0, "root"), platform::EDivByZero,
                   "Division durch Null");
}

TEST(ListingMemory, CoversAtLeastTheListItself) {
  // 2^n offsets of 8 bytes and n * 2^(n-1) bytes of letters, before any sorting; from 28
  // letters on beyond 4 GiB, which a 32-bit size_t would cut short.
  for (std::size_t n : {1u, 20u, 28u, 31u}) {
    EXPECT_GT(ListingMemory(n), (std::uint64_t{8} << n) + (std::uint64_t{n} << (n - 1))) << n;
  }
}

TEST(HistogramLines, ReadLaengeAndCountThenTheTotal) {
  const TSubsequenceListing listing = ListSubsequences("aab", kPlenty, "root");
  EXPECT_EQ(HistogramLines(listing), (Strings{"L\xE4nge 0:  1", "L\xE4nge 1:  2", "L\xE4nge 2:  2",
                                              "L\xE4nge 3:  1", "L\xE4nge gesamt: 6"}));
}

#if !defined(_WIN32)  // limits as Linux sets them
// Under every address-space limit the listing is either refused by its check before it
// starts or done: never refused after most of the work (the sort's threads and their
// stacks once came after the check).
TEST(ListSubsequences, UnderEveryLimitTheCheckBeforeTheWorkIsTheOnlyRefusal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  const std::string word = "abcdefghijklmnop";
  const std::size_t need = ListingMemory(word.size());
  std::vector<std::size_t> extras;
  for (std::size_t step = 0; step <= 16; ++step) extras.push_back(need / 2 + step * need / 10);
  EXPECT_EQ(child_process::FailuresPastTheCheck(
                extras, [&] { return need <= platform::AvailableMemory(); },
                [&]() -> std::string {
                  const TSubsequenceListing listing =
                      ListSubsequences(word, platform::AvailableMemory(), "root");
                  return listing.total == std::int64_t{1} << word.size() ? "" : "a wrong total";
                }),
            "")
      << "the check asks for " << need << " bytes";
}
#endif

}  // namespace
