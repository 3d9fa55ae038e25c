// The arrangement lister's walk split by prefix across threads: the same list, entry for
// entry, as the walk on one thread. Its own executable, labelled "threads": the thread
// sanitizer's preset runs exactly these.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/string_list.h"
#include "platform/threads.h"
#include "tests/test_support.h"
#include "vesmora/arrangements.h"

namespace {

using test_support::Entries;

TEST(Arrangements, TheWalkSplitByPrefixGivesTheOneThreadWalkEntryForEntry) {
  // Repeated letters make subtrees of unequal size and prefixes that end the word before
  // the split's depth; bytes from 0x80 on must order after ASCII, as in the walk.
  const std::string words[] = {"",
                               "x",
                               "ab",
                               "aab",
                               "aaaa",
                               "abcde",
                               "aabbcc",
                               "mississippi",
                               "aaaaaaaaaaab",
                               "\xE4\xFF\x80"
                               "a\xE4z",
                               "zy\x81\x81yA\x01"};
  for (const std::string& word : words) {
    // In byte order, and with the letters taken in descending byte order: the pieces
    // must then be placed in that order too.
    std::string descending = word;
    std::sort(descending.begin(), descending.end(), std::greater<unsigned char>());
    descending.erase(std::unique(descending.begin(), descending.end()), descending.end());
    for (const std::string& letters : {std::string(), descending}) {
      const std::string name = word + (letters.empty() ? ", byte order" : ", descending");
      platform::TStringList one;
      AddArrangements(word, one, 1, letters);
      ASSERT_EQ(one.Count(), CountArrangements(word)) << name;
      if (!letters.empty()) {
        std::vector<std::string> reversed = Entries(one);
        for (std::string& entry : reversed) {
          for (char& c : entry) c = static_cast<char>(255 - static_cast<unsigned char>(c));
        }
        EXPECT_TRUE(std::is_sorted(reversed.begin(), reversed.end())) << name;
      }
      for (const unsigned threads : {2u, 3u, 8u, 64u}) {
        // Into a list that holds entries already: the pieces go after them.
        platform::TStringList split;
        split.Add("before");
        AddArrangements(word, split, threads, letters);
        std::vector<std::string> entries = Entries(split);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front(), "before");
        entries.erase(entries.begin());
        EXPECT_EQ(entries, Entries(one)) << name << " on " << threads << " threads";
      }
    }
  }
  // When threads cannot start, the calling thread walks every piece.
  const platform::TThreadStartFailure refused(1, SIZE_MAX);
  platform::TStringList one;
  AddArrangements("mississippi", one, 1);
  platform::TStringList split;
  AddArrangements("mississippi", split, 8);
  EXPECT_EQ(Entries(split), Entries(one));
}

// The check of the letters' order runs on a thread of its own beside the walk, or on the
// calling thread where none can start: the list is the walk's where the check holds
// (plain letters) and the sorted walk where it fails (a contraction, ch in Czech).
TEST(Arrangements, TheOrdersCheckBesideTheWalkGivesTheSameListAsTheSort) {
  for (const auto& [locale, word] : {std::pair{"root", "abcdefgh"}, std::pair{"cs", "chabdefg"}}) {
    platform::TStringList sorted;
    AddArrangements(word, sorted, 1);
    sorted.Sort(locale, platform::TStringList::TEntries::kDistinct);
    EXPECT_EQ(Entries(ListArrangements(word, platform::AvailableMemory(), locale)), Entries(sorted))
        << word;
    const platform::TThreadStartFailure refused(1, SIZE_MAX);
    EXPECT_EQ(Entries(ListArrangements(word, platform::AvailableMemory(), locale)), Entries(sorted))
        << word << ", no thread started";
  }
}

}  // namespace
