#pragma once
// "create": every subsequence of a word, one per subset of its positions (duplicates
// included), sorted, and the distinct ones counted by length.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "perm/perm.h"
#include "platform/string_list.h"

struct TSubsequenceListing {
  /// All 2^n subsequences in sorted order; the first is the empty one.
  platform::TStringList list;
  /// Distinct subsequences by length: histogram[k] counts those of k letters.
  std::vector<std::int32_t> histogram;
  /// All distinct subsequences, the empty one included.
  std::int64_t total = 0;
};

/// Adds the values, each taken as the character of its low 8 bits, as one entry of
/// `list`; the empty selection adds the empty string. Always goes on.
bool AddSubsequence(const TPermutation& values, platform::TStringList& list);

/// What listing a word of `length` letters needs at its peak: the list of its 2^length
/// subsequences and the sort of it (the window's memo takes the list over, it does not
/// copy it). Meaningful up to 31 letters.
std::uint64_t ListingMemory(std::size_t length);

/// Lists the subsequences of `word` through ForEachSubsequence, sorts them in the order
/// of `locale` (see TStringList::Sort) and counts the distinct ones by length, in exact
/// byte comparison of neighbours.
///
/// Raises platform::EOutOfMemory before listing anything when ListingMemory exceeds
/// `available` bytes; a word of more than 31 letters is refused by ForEachSubsequence
/// with EDivByZero.
TSubsequenceListing ListSubsequences(std::string_view word, std::size_t available,
                                     const std::string& locale);

/// The histogram as the window shows it, in Windows-1252: "Länge k:  count" for every
/// length, then "Länge gesamt: total".
std::vector<std::string> HistogramLines(const TSubsequenceListing& listing);
