// The string list's sort on several threads: long lists sorted in parts, and threads that
// cannot start. Its own executable, labelled "threads", with the tests of platform's threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "platform/string_list.h"
#include "platform/threads.h"
#include "tests/platform/string_list_support.h"
#include "tests/scoped_affinity.h"
#include "tests/test_support.h"

namespace {

using namespace string_list_support;
using test_support::Entries;

// Long lists are sorted in parts on several threads, with one key for all copies of an
// entry; copies and case variants that the locale takes as equal must still end up
// exactly where one comparison sort puts them.
TEST(TStringList, LongListsSortedInPartsMatchTheCollator) {
  ExpectCollatorOrder(RandomEntries("aAbB\xE4 ", 7, 60000), "de", "many copies");
  ExpectCollatorOrder(RandomEntries("abcdefghijklmnopqrstuvwxyz", 12, 60000), "root", "few copies");
}

// Distinct entries whose keys tie in long runs: every case variant of a few words (one
// key for each word) with the empty entry, accents and bytes from 0x80 on, so that the
// sample's bucket boundaries and the key chunks' boundaries fall inside runs of equal
// keys. Sorted on one CPU, on eight and on all, with and without the search for copies,
// the list must be the same entry for entry, and in the collator's order.
TEST(TStringList, DistinctEntriesSortTheSameOnOneThreadAndOnMany) {
  // Letters with their other case: ASCII, Latin-1 and those of 0x80 to 0x9F.
  const std::string lower = "abcdefghijklmnopqrstuvwxyz\xE0\xE4\xE9\xF6\xFC\x9A\x9C\x9E\xFF";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC0\xC4\xC9\xD6\xDC\x8A\x8C\x8E\x9F";
  const std::string tails[] = {"", "\x80", "\x81 z", "0"};  // the euro sign, an undefined byte
  Strings entries{""};
  for (std::size_t w = 0; w < 40; ++w) {
    std::string word;
    for (std::size_t i = 0; i < 12; ++i) word += lower[(w * 11 + i * i * 3 + i) % lower.size()];
    word += tails[w % 4];
    for (std::uint32_t mask = 0; mask < (std::uint32_t{1} << 12); ++mask) {
      std::string variant = word;
      for (std::size_t i = 0; i < 12; ++i) {
        if ((mask >> i) & 1) variant[i] = upper[lower.find(variant[i])];
      }
      entries.push_back(variant);
    }
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  // In byte order too, close to the collator's as the arrangement lister's lists come, so
  // that most entries fall in the previous entry's bucket (tried first), the case
  // variants of a word beside it.
  const Strings in_byte_order = entries;
  // Neither in order nor reversed: a shuffle that repeats.
  std::mt19937 random(11);
  std::shuffle(entries.begin(), entries.end(), random);
  ASSERT_GT(entries.size(), std::size_t{8} << 14) << "too few for eight threads";

  platform::TStringList one = ListOf(entries);
  {
    const ScopedAffinity narrow(1);
    one.Sort("de", platform::TStringList::TEntries::kDistinct);
  }
  const Strings expected = Entries(one);
  ExpectCollatorOrder(entries, "de", "case variants");
  using platform::TStringList;
  const Strings* const inputs[] = {&entries, &in_byte_order};
  for (const unsigned cpus : {1u, 8u, 0u}) {  // 0: all of them
    for (const TStringList::TEntries kind :
         {TStringList::TEntries::kAny, TStringList::TEntries::kDistinct}) {
      for (const Strings* input : inputs) {
        TStringList list = ListOf(*input);
        if (cpus == 0) {
          list.Sort("de", kind);
        } else {
          const ScopedAffinity narrow(cpus);
          list.Sort("de", kind);
        }
        EXPECT_EQ(Entries(list), expected)
            << "on " << cpus << " CPUs, "
            << (kind == TStringList::TEntries::kAny ? "any" : "distinct")
            << (input == &entries ? ", shuffled" : ", in byte order");
      }
    }
  }
}

TEST(TStringList, ThreadsThatCannotStartLeaveTheSortToTheOthers) {
  const Strings entries = RandomEntries("aAbBcC\xE4", 9, 50000);
  platform::TStringList reference = ListOf(entries);
  reference.Sort("root");
  struct Case {
    const char* name;
    std::size_t nth;
    std::size_t count;
  };
  const Case cases[] = {{"no helper thread", 1, SIZE_MAX},
                        {"the first helper only", 1, 1},
                        {"every helper after the first", 2, SIZE_MAX}};
  for (const Case& c : cases) {
    platform::TStringList list = ListOf(entries);
    platform::TThreadStartFailure failure(c.nth, c.count);
    list.Sort("root");
    EXPECT_EQ(Entries(list), Entries(reference)) << c.name;
    platform::TStringList distinct = ListOf(entries);
    distinct.Sort("root", platform::TStringList::TEntries::kDistinct);
    EXPECT_EQ(Entries(distinct), Entries(reference)) << c.name << ", copies not searched";
  }
}

}  // namespace
