// The letters' sequence in a locale (TSortOrder::LetterSequence and the checks after it):
// where each letter is one collation element of a primary weight of its own and none
// join, a walk that takes the letters in that sequence meets their words in the locale's
// order.

#include <unicode/uset.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sort_elements.h"
#include "platform/sort_keys.h"
#include "platform/string_list.h"

namespace platform {

namespace {

#include "sort_root_joins.inc"

// Whether the root order this process sorts with is the one that the lists were made from
// at build time: ICU gives orders whose sort keys may differ different versions.
bool IsRootVersion(const UCollator* collator) {
  UVersionInfo version{};
  ucol_getVersion(collator, version);
  return std::equal(version, version + U_MAX_VERSION_LENGTH, kRootVersion);
}

bool RootIsListed(const UCollator* collator) {
  if (IsRootVersion(collator)) return true;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* root = ucol_open("root", &status);
  const bool listed = U_SUCCESS(status) && IsRootVersion(root);
  ucol_close(root);
  return listed;
}

bool AllIn(const char16_t* text, std::size_t length, const std::u16string& units) {
  return std::all_of(text, text + length,
                     [&](char16_t unit) { return units.find(unit) != std::u16string::npos; });
}

// Whether `test` holds for an item of `set`, given as a range of code points (no text) or
// a string (its text); true also where an item is too long to read (no word of ours has
// reason to look at it).
template <class Test>
bool AnyItem(const USet* set, Test&& test) {
  std::u16string item(64, u'\0');
  for (int32_t i = 0; i < uset_getItemCount(set); ++i) {
    UErrorCode status = U_ZERO_ERROR;
    UChar32 start;
    UChar32 end;
    const int32_t length = uset_getItem(set, i, &start, &end, reinterpret_cast<UChar*>(item.data()),
                                        static_cast<int32_t>(item.size()), &status);
    if (U_FAILURE(status) ||
        test(start, end, std::u16string_view(item.data(), static_cast<std::size_t>(length)))) {
      return true;
    }
  }
  return false;
}

// Whether the locale tailors any of `units`: a letter, or one in a string (a contraction
// or a prefix rule of the locale's own); true where that cannot be known.
bool TailorsAny(const UCollator* collator, const std::u16string& units) {
  UErrorCode status = U_ZERO_ERROR;
  USet* tailored = ucol_getTailoredSet(collator, &status);
  const bool tailors = U_FAILURE(status) ||
                       AnyItem(tailored, [&](UChar32 start, UChar32 end, std::u16string_view text) {
                         if (text.empty()) {
                           return std::any_of(units.begin(), units.end(), [&](char16_t unit) {
                             return unit >= start && unit <= end;
                           });
                         }
                         return text.find_first_of(units) != std::u16string_view::npos;
                       });
  uset_close(tailored);
  return tailors;
}

// Where the locale tailors none of the letters, every letter keeps the root's mappings:
// its collation elements, and its contractions and prefix rules, so that any string of
// the letters alone that joins is one of the root's. Then the root's lists made at build
// time answer, in place of ICU's own search through all of the locale's (some 3 ms, and
// the first look at a letter's elements another 1 ms, on every start of a long walk).
bool RootAnswers(const UCollator* collator, const std::u16string& units) {
  return !TailorsAny(collator, units) && RootIsListed(collator);
}

bool RootOneElement(char16_t unit) {
  return unit < kRootListedBelow && (kRootOneElement[unit / 64] >> (unit % 64) & 1) != 0;
}

// Every letter one collation element of its own, none of them ignorable: then a word's
// elements are its letters' one after another.
bool OneElementEach(const UCollator* collator, std::string_view letters) {
  std::u16string units;
  sort_keys::ToUtf16(letters, units);
  if (RootAnswers(collator, units)) return std::all_of(units.begin(), units.end(), RootOneElement);
  return std::all_of(units.begin(), units.end(), [&](char16_t unit) {
    return sort_elements::OneElementOfAWeight(collator, reinterpret_cast<const UChar*>(&unit), 1);
  });
}

// Whether a contraction (or a prefix that changes a letter's weight) made of these
// letters alone could occur in their words, where the root's list answers.
std::optional<bool> JoinsAnyAtOnce(const UCollator* collator, std::string_view letters) {
  std::u16string units;
  sort_keys::ToUtf16(letters, units);
  if (!RootAnswers(collator, units)) return std::nullopt;
  for (std::size_t at = 0; at < std::size(kRootJoins); at += 1 + kRootJoins[at]) {
    if (AllIn(kRootJoins + at + 1, kRootJoins[at], units)) return true;
  }
  return false;
}

// The same, where need be from the search through all of the locale's.
bool JoinsAny(const UCollator* collator, std::string_view letters) {
  if (const std::optional<bool> joins = JoinsAnyAtOnce(collator, letters)) return *joins;
  std::u16string units;
  sort_keys::ToUtf16(letters, units);
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
  const bool joins =
      U_FAILURE(status) || AnyItem(contractions, [&](UChar32, UChar32, std::u16string_view text) {
        return !text.empty() && AllIn(text.data(), text.size(), units);
      });
  uset_close(contractions);
  return joins;
}

}  // namespace

namespace {

UCollationResult CompareAt(const UCollator* collator, std::string_view a, std::string_view b) {
  std::u16string ua;
  std::u16string ub;
  sort_keys::ToUtf16(a, ua);
  sort_keys::ToUtf16(b, ub);
  return ucol_strcoll(collator, reinterpret_cast<const UChar*>(ua.data()),
                      static_cast<int32_t>(ua.size()), reinterpret_cast<const UChar*>(ub.data()),
                      static_cast<int32_t>(ub.size()));
}

std::unique_ptr<UCollator, decltype(&ucol_close)> AtFirstLevel(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, decltype(&ucol_close)> primary(ucol_clone(collator, &status),
                                                            &ucol_close);
  if (U_FAILURE(status)) primary.reset();
  if (primary) ucol_setStrength(primary.get(), UCOL_PRIMARY);
  return primary;
}

}  // namespace

std::optional<std::string> TSortOrder::LetterSequence(std::string_view letters) const {
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator_, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
      U_FAILURE(status) || !OneElementEach(collator_, letters)) {
    return std::nullopt;
  }
  // Letters with one element each compare, word against word, first by their primary
  // weights; where these all differ nothing else is ever looked at.
  const auto primary = AtFirstLevel(collator_);
  if (!primary) return std::nullopt;
  std::string sequence(letters);
  std::sort(sequence.begin(), sequence.end(), [&](char a, char b) {
    return CompareAt(primary.get(), {&a, 1}, {&b, 1}) == UCOL_LESS;
  });
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    if (CompareAt(primary.get(), {&sequence[i - 1], 1}, {&sequence[i], 1}) != UCOL_LESS) {
      return std::nullopt;
    }
  }
  return sequence;
}

bool TSortOrder::WalksInSequence(std::string_view sequence) const {
  return !LettersMayJoin(sequence) && ComparesInSequence(sequence);
}

bool TSortOrder::LettersMayJoin(std::string_view letters) const {
  return JoinsAny(collator_, letters);
}

std::optional<bool> TSortOrder::LettersJoinAtOnce(std::string_view letters) const {
  return JoinsAnyAtOnce(collator_, letters);
}

bool TSortOrder::ComparesInSequence(std::string_view sequence) const {
  const auto primary = AtFirstLevel(collator_);
  if (!primary) return false;
  // The words of up to two letters in the walk's order, each before the next in the
  // order itself (at its own strength and settings): what the rules rest on, seen at
  // work.
  std::vector<std::string> words{""};
  for (const char a : sequence) {
    words.emplace_back(1, a);
    for (const char b : sequence) words.push_back(std::string{a, b});
  }
  for (std::size_t w = 1; w < words.size(); ++w) {
    if (CompareAt(primary.get(), words[w - 1], words[w]) != UCOL_LESS ||
        CompareAt(collator_, words[w - 1], words[w]) != UCOL_LESS) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> TSortOrder::LetterOrder(std::string_view letters) const {
  std::optional<std::string> sequence = LetterSequence(letters);
  if (sequence && !WalksInSequence(*sequence)) sequence.reset();
  return sequence;
}

}  // namespace platform
