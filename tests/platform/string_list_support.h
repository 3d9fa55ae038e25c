#pragma once
// For the string list's tests: lists of given or random entries, and a check of a sort
// against one comparison sort by the collator.

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/string_list.h"
#include "tests/test_support.h"

namespace string_list_support {

using Strings = std::vector<std::string>;

inline platform::TStringList ListOf(const Strings& entries) {
  platform::TStringList list;
  for (const std::string& s : entries) list.Add(s);
  return list;
}

// The collator's own comparison at the list's strength (the second level), ties by bytes:
// the order the list's sort must give.
inline void SortByTheCollator(Strings& entries, const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << locale;
  ucol_setStrength(collator, UCOL_SECONDARY);
  std::sort(entries.begin(), entries.end(), [&](const std::string& a, const std::string& b) {
    const std::u16string ua = platform::Cp1252ToUtf16(a);
    const std::u16string ub = platform::Cp1252ToUtf16(b);
    const UCollationResult r = ucol_strcoll(
        collator, reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
        reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()));
    return r != UCOL_EQUAL ? r == UCOL_LESS : a < b;
  });
  ucol_close(collator);
}

// Sorted by the list, and by the collator's own comparison with ties by bytes.
inline void ExpectCollatorOrder(const Strings& entries, const char* locale, const char* name) {
  platform::TStringList list = ListOf(entries);
  list.Sort(locale);
  Strings expected = entries;
  SortByTheCollator(expected, locale);
  EXPECT_EQ(test_support::Entries(list), expected) << name << ", " << locale;
}

inline Strings RandomEntries(const std::string& alphabet, std::size_t longest, int count) {
  std::mt19937 random(7);
  Strings entries;
  for (int i = 0; i < count; ++i) {
    std::string s(random() % (longest + 1), ' ');
    for (char& ch : s) ch = alphabet[random() % alphabet.size()];
    entries.push_back(s);
  }
  return entries;
}

}  // namespace string_list_support
