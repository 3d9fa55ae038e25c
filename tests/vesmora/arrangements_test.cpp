// The arrangement lister's computation: the listing of known words in the sort's order,
// its agreement with a brute-force reference, the closed-form count, and the memory
// refusal.

#include "vesmora/arrangements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/memory.h"
#include "tests/child_process.h"
#if !defined(_WIN32)
#include "tests/platform/string_list_support.h"
#endif
#include "tests/test_support.h"

namespace {

using test_support::Entries;

platform::TStringList List(std::string_view word) {
  return ListArrangements(word, platform::AvailableMemory(), "root");
}

// Every prefix of every arrangement of the word's letters.
std::set<std::string> BruteForce(std::string word) {
  std::set<std::string> prefixes{""};
  std::sort(word.begin(), word.end());
  do {
    for (std::size_t length = 1; length <= word.size(); ++length) {
      prefixes.insert(word.substr(0, length));
    }
  } while (std::next_permutation(word.begin(), word.end()));
  return prefixes;
}

TEST(Arrangements, ListsEachFormableWordOnceInTheSortsOrder) {
  struct Case {
    const char* name;
    std::string word;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"distinct letters",
       "abc",
       {"", "a", "ab", "abc", "ac", "acb", "b", "ba", "bac", "bc", "bca", "c", "ca", "cab", "cb",
        "cba"}},
      {"a repeated letter", "aab", {"", "a", "aa", "aab", "ab", "aba", "b", "ba", "baa"}},
      {"the same letters in another order",
       "aba",
       {"", "a", "aa", "aab", "ab", "aba", "b", "ba", "baa"}},
      {"the empty word", "", {""}},
      {"one letter", "x", {"", "x"}},
      {"a letter three times",
       "abaa",
       {"", "a", "aa", "aaa", "aaab", "aab", "aaba", "ab", "aba", "abaa", "b", "ba", "baa",
        "baaa"}},
      {"one letter in two cases", "aA", {"", "A", "a", "Aa", "aA"}},
      // Case variants that the sort takes as equal stand together in byte order, so every
      // word is listed once (a plain case-insensitive sort could part copies of one word).
      {"a case variant among copies", "aAa", {"", "A", "a", "Aa", "aA", "aa", "Aaa", "aAa", "aaA"}},
      {"an accent orders after the plain letter",
       "\xE4"
       "a",
       {"", "a", "\xE4", "a\xE4",
        "\xE4"
        "a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Entries(List(c.word)), c.lines) << c.name;
    EXPECT_EQ(CountArrangements(c.word), c.lines.size()) << c.name;
  }
}

#if !defined(_WIN32)
// ICU's order; on Windows the list's is the system's.
// The walk in byte order, sorted by the collator's own comparison.
std::vector<std::string> SortedByTheCollator(const std::string& word, const char* locale) {
  platform::TStringList walked;
  AddArrangements(word, walked);
  std::vector<std::string> entries = Entries(walked);
  string_list_support::SortByTheCollator(entries, locale);
  return entries;
}

// Where the locale orders a word's letters one after another the list is walked in that
// order, and elsewhere sorted: either way it is the collator's order, for letters whose
// case, accents, expansions, contractions or locale's own rules decide.
TEST(Arrangements, ListsInTheCollatorsOrderWhetherWalkedOrSorted) {
  struct Case {
    const char* locale;
    std::string word;
  };
  const Case cases[] = {
      {"root", "aabbcc"},
      {"de", "cfbad"},
      {"root", "aAbBa"},
      {"root",
       "e\xE9\xE8\xEB"
       "e"},
      {"de",
       "\xDFss\xE4"
       "a"},
      {"root",
       "\xE6"
       "ae\xC6"},
      {"root",
       "\x9C"
       "oe\x8C"},
      {"root", "\x9Asz\x8A"},
      {"cs", "\x9Asz\x9A"},
      {"root", "\xFFyz\x9F"},
      {"sv",
       "z\xE5\xE4\xF6"
       "aa"},
      {"cs", "chcH"},
      {"da", "aabA"},
      {"fr_CA",
       "e\xE9\xE8"
       "e"},
      {"root", "a-b c"},
      {"en@colNumeric=yes", "1029"},
      {"root",
       "a\xAD"
       "b\x81"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> listed =
        Entries(ListArrangements(c.word, platform::AvailableMemory(), c.locale));
    EXPECT_EQ(listed, SortedByTheCollator(c.word, c.locale)) << c.word << " in " << c.locale;
  }
}

// Long lists (the short ones above are all sorted): walked in byte order and in another,
// and sorted after the walk where the letters' sequence is found but not confirmed (a
// contraction) or not found (a case pair).
TEST(Arrangements, LongListsWalkedInTheLocalesOrderAreTheCollatorsOrder) {
  const std::pair<const char*, std::string> cases[] = {
      {"root", "abcdefgh"},
      {"sv",
       "z\xE5\xE4\xF6"
       "abcd"},
      {"cs", "chabdefg"},
      {"da", "aabcdefgh"},
      {"root", "aAbcdefg"},
  };
  for (const auto& [locale, word] : cases) {
    ASSERT_GE(CountArrangements(word), 1u << 16) << word;
    const std::vector<std::string> listed =
        Entries(ListArrangements(word, platform::AvailableMemory(), locale));
    EXPECT_EQ(listed, SortedByTheCollator(word, locale)) << word << " in " << locale;
  }
}
#endif

TEST(Arrangements, AgreesWithEveryPrefixOfEveryPermutationForRandomWords) {
  std::mt19937 random(20261221);
  const std::string alphabet = "aabAc\xE4";
  for (int round = 0; round < 300; ++round) {
    std::string word(random() % 8, ' ');
    for (char& c : word) c = alphabet[random() % alphabet.size()];
    const std::set<std::string> expected = BruteForce(word);
    const std::vector<std::string> listed = Entries(List(word));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected) << word;
    EXPECT_EQ(listed.size(), expected.size()) << word << ": a result listed twice";

    std::uint64_t characters = 0;
    for (const std::string& s : expected) characters += s.size();
    const ArrangementTotals totals = MeasureArrangements(word);
    EXPECT_TRUE(totals.fits);
    EXPECT_EQ(totals.count, expected.size()) << word;
    EXPECT_EQ(totals.characters, characters) << word;
  }
}

TEST(Arrangements, ListsAsManyDistinctWordsAsTheClosedFormCountsForLongerWords) {
  // Beyond the brute force's reach: long runs of one letter make the walk skip long
  // tails, and several runs make it skip at every depth.
  const std::string words[] = {"aaaaaaaaaaab", "aabbccdd", "mississippi", "AaAaBbBb",
                               std::string(60, 'a') + "bc"};
  for (const std::string& word : words) {
    const std::vector<std::string> listed = Entries(List(word));
    EXPECT_EQ(listed.size(), CountArrangements(word)) << word;
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size()) << word;
  }
}

TEST(Arrangements, ARunGivesTheSameListAgain) {
  // One thread below 2^18 results; above it the sort runs in parts on several threads,
  // and case variants (a, A) fall into the same parts.
  for (const char* word : {"aAa", "aAbcdefgh"}) {
    const std::vector<std::string> first = Entries(List(word));
    EXPECT_EQ(Entries(List(word)), first) << word;
    if (std::string(word).size() > 3) {
      EXPECT_GT(first.size(), 1u << 18) << word;
    }
  }
}

TEST(Arrangements, TheClosedFormCountsLargeWordsWithoutListingThem) {
  struct Case {
    const char* name;
    std::string word;
    std::uint64_t count;
    std::uint64_t characters;
  };
  const Case cases[] = {
      {"ten distinct letters", "abcdefghij", 9864101, 88776910},
      {"pairs", "aabbccddeeff", 21295783, 232297548},
      {"one rare letter", "aaaaaaaaaaab", 90, 716},
      {"twenty distinct letters", "abcdefghijklmnopqrst", 6613313319248080001u, UINT64_MAX},
      {"a million copies of one letter", std::string(1000000, 'a'), 1000001, 500000500000},
  };
  for (const Case& c : cases) {
    const ArrangementTotals totals = MeasureArrangements(c.word);
    EXPECT_TRUE(totals.fits) << c.name;
    EXPECT_EQ(totals.count, c.count) << c.name;
    EXPECT_EQ(totals.characters, c.characters) << c.name;
    EXPECT_EQ(CountArrangements(c.word), c.count) << c.name;
  }
  // Its count fits, the memory its listing needs does not.
  EXPECT_EQ(ArrangementMemoryNeed("abcdefghijklmnopqrst"), UINT64_MAX);
}

TEST(Arrangements, ACountBeyond64BitsIsRefusedQuickly) {
  // Two long runs: the binomials pass 64 bits after a few dozen lengths.
  const std::string runs = std::string(100000, 'a') + std::string(100000, 'b');
  for (const std::string& word : {std::string("abcdefghijklmnopqrstu"), runs}) {
    EXPECT_FALSE(MeasureArrangements(word).fits);
    EXPECT_EQ(ArrangementMemoryNeed(word), UINT64_MAX);
    EXPECT_THROW_MSG(CountArrangements(word), platform::ERangeError,
                     "The count exceeds the 64-bit range (more than 18446744073709551615)");
  }
}

TEST(Arrangements, WorkThatDoesNotFitInMemoryIsRefusedBeforeItStarts) {
  const std::uint64_t need = ArrangementMemoryNeed("abcd");
#if !defined(_WIN32)  // the sort there compares without keys
  const ArrangementTotals totals = MeasureArrangements("abcd");
  // At least the results and the sort's keys and order beside them.
  EXPECT_GE(need, 3 * totals.characters + 24 * totals.count);
#endif
  const auto available = static_cast<std::size_t>(need);  // a few kB
  EXPECT_EQ(ListArrangements("abcd", available, "root").Count(), 65u);
  EXPECT_THROW_MSG(ListArrangements("abcd", available - 1, "root"), platform::EOutOfMemory,
                   "Zu wenig Arbeitsspeicher");
  // Fourteen distinct letters give 236,975,164,805 results: no machine of ours holds them.
  EXPECT_EQ(CountArrangements("abcdefghijklmn"), 236975164805u);
  EXPECT_THROW_MSG(List("abcdefghijklmn"), platform::EOutOfMemory, "Zu wenig Arbeitsspeicher");
}

#if !defined(_WIN32)  // limits as Linux sets them
// Under every address-space limit the work is either refused by the check before it
// starts or done: never refused on the way, after most of it (the sort's threads and
// their stacks once came after the check).
TEST(Arrangements, UnderEveryLimitTheCheckBeforeTheWorkIsTheOnlyRefusal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  const std::string word = "abcdefgh";
  const std::uint64_t count = CountArrangements(word);
  const std::size_t need = ArrangementMemoryNeed(word);
  std::vector<std::size_t> extras;
  for (std::size_t step = 0; step <= 16; ++step) extras.push_back(need / 2 + step * need / 10);
  EXPECT_EQ(child_process::FailuresPastTheCheck(
                extras, [&] { return need <= platform::AvailableMemory(); },
                [&]() -> std::string {
                  const platform::TStringList list =
                      ListArrangements(word, platform::AvailableMemory(), "root");
                  return list.Count() == count ? "" : "a wrong list";
                }),
            "");
}
#endif

TEST(ArrangementLog, IsTheWordAColonAndTheCount) {
  EXPECT_EQ(ArrangementLogLine("abc", 16), "abc: 16");
  EXPECT_EQ(ArrangementLogLine("", 1), ": 1");
}

}  // namespace
