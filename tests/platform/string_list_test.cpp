#include "platform/string_list.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/threads.h"
#include "tests/platform/string_list_support.h"
#include "tests/test_support.h"

namespace {

using namespace string_list_support;
using test_support::Entries;

TEST(TStringList, AddCountEntriesAndClear) {
  platform::TStringList list;
  EXPECT_EQ(list.Count(), 0u);
  list.Add("abc");
  list.Add("");
  // The explicit length keeps the zero byte inside the entry; built from the literal alone, the
  // string would end after "a".
  list.Add(std::string("a\0b", 3));
  EXPECT_EQ(list.Count(), 3u);
  // 3 + 0 + 3 bytes: the zero byte counts, and nothing is added per entry.
  EXPECT_EQ(list.Bytes(), 6u);
  EXPECT_EQ(list[0], "abc");
  EXPECT_EQ(list.Strings(1), "");
  EXPECT_EQ(list[2], std::string("a\0b", 3));
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Bytes(), 0u);
  list.Add("x");
  EXPECT_EQ(Entries(list), Strings{"x"});
}

// The name only labels failures. The sorted texts must be in ascending order with equal ones
// adjacent, because the Compare test walks them pair by pair.
struct SortCase {
  const char* name;
  const char* locale;
  Strings input;
  Strings sorted;
};

// Texts are Windows-1252: \xE4 is ä, \xC4 is Ä.
const SortCase kSortCases[] = {
    {"case ignored, ties by bytes", "root", {"b", "a", "B", "A", "ab"}, {"A", "a", "ab", "B", "b"}},
    {"empty first", "root", {"a", " ", "!", "", "0", "\x01"}, {"", "\x01", " ", "!", "0", "a"}},
    {"case variants stand in byte order",
     "root",
     {"aa", "aA", "Aa", "AA"},
     {"AA", "Aa", "aA", "aa"}},
    {"equal entries stand together", "root", {"a", "A", "a", "A", "a"}, {"A", "A", "a", "a", "a"}},
    {"case is not the first difference",
     "root",
     {"ab", "Aa", "aB", "AB"},
     {"Aa", "AB", "aB", "ab"}},
    {"German puts \xC3\xA4 beside a",
     "de",
     {"b", "\xE4", "az", "a",
      "\xE4"
      "b",
      "\xC4", "A"},
     {"A", "a", "\xC4", "\xE4",
      "\xE4"
      "b",
      "az", "b"}},
    {"Swedish puts \xC3\xA4 after z", "sv", {"\xE4", "z", "a", "b"}, {"a", "b", "z", "\xE4"}},
    {"accents count after letters",
     "root",
     {"\xE9"
      "a",
      "eb", "ea"},
     {"ea",
      "\xE9"
      "a",
      "eb"}},
};

TEST(TStringList, EntriesAppendedUnwrittenAreFilledInPlaceInAnyOrder) {
  platform::TStringList list;
  list.Add("first");
  // Makes room for four entries of 7 bytes in total, after the one entry of 5 bytes already there.
  list.AppendUnwritten(4, 7);
  // The second writer runs before the first, as threads may.
  platform::TStringList::TSlots back = list.Slots(3, 9);
  // Slots(3, 9) starts at entry 3 and byte 9: "first" takes bytes 0 to 4, and the two entries of
  // the front writer take 2 bytes each, 5 to 8.
  back.Add("xyz");
  back.Add("");
  platform::TStringList::TSlots front = list.Slots(1, 5);
  front.Add("ab");
  front.Add("\xE4\xFF");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"first", "ab", "\xE4\xFF", "xyz", ""}));
  // 5 + 2 + 2 + 3 + 0 bytes.
  EXPECT_EQ(list.Bytes(), 12u);
}

TEST(TStringList, SortOrdersByLocaleIgnoringCase) {
  for (const SortCase& c : kSortCases) {
    platform::TStringList list = ListOf(c.input);
    list.Sort(c.locale);
    EXPECT_EQ(Entries(list), c.sorted) << c.name;
  }
}

// Long entries share long key prefixes, so the order beyond the first key bytes counts.
TEST(TStringList, SortMatchesTheCollatorForLongEntries) {
  // Lengths run from 0 to 23. RandomEntries uses a fixed seed, so a failure can be repeated with
  // the same entries.
  const Strings entries = RandomEntries("aAbB\xE4\xC4 -", 23, 5000);
  for (const char* locale : {"root", "de"}) ExpectCollatorOrder(entries, locale, "letters");
}

// Characters that expand into several collation elements (\xBC is 1/4, \x85 an ellipsis)
// make keys longer than the sort first makes room for.
TEST(TStringList, SortMakesRoomForLongKeys) {
  ExpectCollatorOrder(RandomEntries("\xBC\x85\xC6", 30, 2000), "root", "expansions");
}

// Each pair of neighbours is compared both ways round, so the sign must flip with the arguments.
// Case variants such as "A" and "a" must not compare as equal, since the bytes break the tie; only
// identical texts give 0.
TEST(TStringList, CompareFollowsTheSortsOrder) {
  for (const SortCase& c : kSortCases) {
    const platform::TSortOrder order(c.locale);
    for (std::size_t i = 1; i < c.sorted.size(); ++i) {
      // Tables with repeated entries have identical neighbours, for which neither strict
      // comparison holds.
      if (c.sorted[i - 1] == c.sorted[i]) continue;
      EXPECT_LT(order.Compare(c.sorted[i - 1], c.sorted[i]), 0) << c.name << ": " << i;
      EXPECT_GT(order.Compare(c.sorted[i], c.sorted[i - 1]), 0) << c.name << ": " << i;
    }
    for (const std::string& s : c.sorted) EXPECT_EQ(order.Compare(s, s), 0) << c.name;
  }
  // An unusable locale name already fails in the constructor, and the message carries the name as
  // given.
  EXPECT_THROW_MSG(platform::TSortOrder("no such locale, surely"), platform::Exception,
                   "Sortierung nicht verfügbar: no such locale, surely");
}

// The letters' sequence is given only where a walk in it is the sort's order; everything
// that makes a word more than its letters one after another leaves it to the sort.
TEST(TSortOrder, GivesALetterSequenceOnlyWhereWordsCompareLetterByLetter) {
  struct Case {
    const char* name;
    const char* locale;
    std::string letters;
    std::optional<std::string> sequence;
  };
  const Case cases[] = {
      {"plain letters in byte order", "root", "abc", "abc"},
      {"plain letters given in any order", "de", "fbad", "abdf"},
      {"letters that a locale puts after z, not in byte order", "sv", "z\xF6\xE4\xE5",
       "z\xE5\xE4\xF6"},
      {"a letter of its own in one locale", "cs", "z\x9As", "s\x9Az"},
      {"the same letter in two cases", "root", "aA", std::nullopt},
      {"an accent, which differs only at the second level", "root", "e\xE9", std::nullopt},
      {"\\xDF weighs as two letters", "de", "\xDFs", std::nullopt},
      {"\\x9A weighs as s and its accent", "root", "\x9A", std::nullopt},
      {"\\xFF weighs as y and its accent", "root", "\xFFy", std::nullopt},
      {"two letters that join into one", "cs", "ch", std::nullopt},
      {"a letter that joins with itself", "da", "a", std::nullopt},
      {"the soft hyphen weighs nothing", "root", "a\xAD", std::nullopt},
      {"numbers compared by their value", "en@colNumeric=yes", "12", std::nullopt},
  };
  for (const Case& c : cases) {
    const platform::TSortOrder order(c.locale);
    EXPECT_EQ(order.LetterOrder(c.letters), c.sequence) << c.name;
  }
}

// Whether some of the letters join, asked of the locale's whole list of contractions and
// prefix rules: what TSortOrder::LettersMayJoin must answer, however it finds out.
bool JoinsByTheWholeList(const char* locale, const std::string& letters) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale, &status);
  USet* joins = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, joins, nullptr, true, &status);
  std::u16string units;
  for (const char c : letters) {
    units.push_back(
        static_cast<char16_t>(platform::Cp1252ToUnicode(static_cast<unsigned char>(c))));
  }
  bool found = false;
  std::u16string item(256, u'\0');
  for (int32_t i = 0; !found && i < uset_getItemCount(joins); ++i) {
    UChar32 start;
    UChar32 end;
    const int32_t length =
        uset_getItem(joins, i, &start, &end, reinterpret_cast<UChar*>(item.data()),
                     static_cast<int32_t>(item.size()), &status);
    found = length > 0 && std::all_of(item.begin(), item.begin() + length, [&](char16_t unit) {
              return units.find(unit) != std::u16string::npos;
            });
  }
  EXPECT_TRUE(U_SUCCESS(status)) << locale;
  uset_close(joins);
  ucol_close(collator);
  return found;
}

// The answer comes from a list of the root's made at build time where the locale tailors
// none of the letters, and from the locale's own list otherwise: both must be the whole
// list's, for letters that join (the Catalan l·, Czech ch, Danish aa, Croatian lj, Spanish
// ll in its traditional order) and for letters picked at random, some of them tailored.
TEST(TSortOrder, LettersJoinWhereTheLocalesWholeListSays) {
  struct Case {
    const char* locale;
    std::string joining;
  };
  const Case cases[] = {{"root", "l\xB7"},
                        {"de", "L\xB7"},
                        {"ca", "l\xB7"},
                        {"cs", "ch"},
                        {"da", "aa"},
                        {"hr", "lj"},
                        {"es@collation=traditional", "ll"},
                        {"sv", "l\xB7"},
                        {"ja", "l\xB7"},
                        {"fr_CA", "l\xB7"}};
  // Letters, accented ones, the middle dot, punctuation, letters that join in some locale.
  const std::string pool = "abcdeghijlnosyzACDLNSZ\xB7\xE4\xE5\xE6\xF6\xF8\x8A\x9A\xDF'-";
  std::mt19937 random(22);
  for (const Case& c : cases) {
    const platform::TSortOrder order(c.locale);
    EXPECT_TRUE(order.LettersMayJoin(c.joining + "z")) << c.locale;
    EXPECT_TRUE(JoinsByTheWholeList(c.locale, c.joining + "z")) << c.locale;
    for (int round = 0; round < 25; ++round) {
      std::string letters;
      for (int k = 0; k < 5; ++k) letters.push_back(pool[random() % pool.size()]);
      EXPECT_EQ(order.LettersMayJoin(letters), JoinsByTheWholeList(c.locale, letters))
          << c.locale << " " << letters;
    }
  }
}

// Whether the letter is one collation element with a primary weight, seen by ICU's own
// iterator over its elements.
bool OneElementByTheIterator(const char* locale, unsigned char letter) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale, &status);
  const UChar unit = static_cast<UChar>(platform::Cp1252ToUnicode(letter));
  UCollationElements* elements = ucol_openElements(collator, &unit, 1, &status);
  int weights = 0;
  bool ignorable = false;
  for (int32_t element;
       (element = ucol_next(elements, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
    if ((element & 0xC0) == 0xC0) continue;  // the rest of a long primary weight
    ++weights;
    ignorable = ignorable || ucol_primaryOrder(element) == 0;
  }
  ucol_closeElements(elements);
  ucol_close(collator);
  return U_SUCCESS(status) && weights == 1 && !ignorable;
}

// A letter alone has a sequence exactly where it is one element of a weight, whether the
// root's list made at build time says so (letters the locale does not tailor) or ICU's
// iterator: every letter of the code page, in locales that tailor some of them.
TEST(TSortOrder, ALetterAloneHasASequenceWhereItIsOneElement) {
  for (const char* locale : {"root", "de", "sv", "cs", "da", "fr_CA"}) {
    const platform::TSortOrder order(locale);
    for (int b = 1; b < 256; ++b) {
      const std::string letter(1, static_cast<char>(b));
      EXPECT_EQ(order.LetterSequence(letter).has_value(),
                OneElementByTheIterator(locale, static_cast<unsigned char>(b)))
          << locale << " " << b;
    }
  }
}

// Environment variables belong to the whole process, so each test's changes are followed by
// PinLocale() in TearDown, which GoogleTest also runs after a failed assertion.
class SortLocaleEnvironment : public ::testing::Test {
 protected:
  void TearDown() override { test_support::PinLocale(); }
  // A null pointer removes the variable, while "" sets it to an empty value; the cases below need
  // both.
  static void Set(const char* lc_all, const char* lc_collate, const char* lang) {
    for (auto [name, value] : {std::pair{"LC_ALL", lc_all}, std::pair{"LC_COLLATE", lc_collate},
                               std::pair{"LANG", lang}}) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
  }
};

TEST_F(SortLocaleEnvironment, UserSortLocaleFollowsTheStartUpSettings) {
  struct Case {
    const char* lc_all;
    const char* lc_collate;
    const char* lang;
    const char* locale;
  };
  // LC_ALL wins over LC_COLLATE, and that over LANG; an empty LC_ALL counts as not set, so
  // "sv_SE.UTF-8" decides in its row. What follows the dot is dropped, as "de_DE.UTF-8@euro" gives
  // "de_DE". C, POSIX and no setting at all give "root".
  const Case cases[] = {
      {"C.UTF-8", nullptr, "de_DE.UTF-8", "root"},
      {"POSIX", nullptr, nullptr, "root"},
      {"C", nullptr, nullptr, "root"},
      {nullptr, nullptr, nullptr, "root"},
      {nullptr, nullptr, "de_DE.UTF-8@euro", "de_DE"},
      {"", "sv_SE.UTF-8", "de_DE", "sv_SE"},
      {"de_AT", "sv_SE", nullptr, "de_AT"},
      // Unknown names, short and long, all sort in the root order; ICU refuses the
      // long ones outright.
      {"invalid", nullptr, nullptr, "invalid"},
      {"aaaaaaaaaaaaaaaaaaaaaaaa", nullptr, nullptr, "root"},
      {nullptr, nullptr, "abcdefghijklmnopqrstuvwxyz_DE.UTF-8", "root"},
  };
  for (const Case& c : cases) {
    // Sets or removes all three variables, so nothing is left over from the row before.
    Set(c.lc_all, c.lc_collate, c.lang);
    EXPECT_EQ(platform::UserSortLocale(), c.locale)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_collate ? c.lc_collate : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// The C locale must still ignore case (ICU's en_US_POSIX would put A before a, first).
TEST_F(SortLocaleEnvironment, SortInTheCLocaleIgnoresCase) {
  Set("C.UTF-8", nullptr, "C.UTF-8");
  platform::TStringList list = ListOf({"b", "B", "a", "A", ""});
  list.Sort(platform::UserSortLocale());
  EXPECT_EQ(Entries(list), (Strings{"", "A", "a", "B", "b"}));
  // LC_ALL has to be removed here, or its "C.UTF-8" from above would still override LANG. Swedish
  // sorts \xE4 after z, whereas the root order would put it first, so the result shows which
  // locale was used.
  Set(nullptr, nullptr, "sv_SE.UTF-8");
  list = ListOf({"\xE4", "z"});
  list.Sort(platform::UserSortLocale());
  EXPECT_EQ(Entries(list), (Strings{"z", "\xE4"}));
  // One rule for every unknown name, whatever its length: the root order.
  for (const char* unknown : {"invalid", "aaaaaaaaaaaaaaaaaaaaaaaa"}) {
    Set(unknown, nullptr, nullptr);
    list = ListOf({"b", "\xE4", "A", "a"});
    list.Sort(platform::UserSortLocale());
    // \xE4 between a and b is the sign of the root order.
    EXPECT_EQ(Entries(list), (Strings{"A", "a", "\xE4", "b"})) << unknown;
  }
}

}  // namespace
