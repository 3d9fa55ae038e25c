#pragma once
// The arrangement lister's computation: every distinct word that can be formed from a
// word's letters, each letter used at most as often as it occurs (the distinct prefixes
// of all arrangements of the word), the empty word included. Words are Windows-1252
// byte strings, compared byte by byte.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/string_list.h"

/// The size of a word's listing, from its letter counts alone.
struct ArrangementTotals {
  std::uint64_t count = 0;       ///< distinct results, the empty word included
  std::uint64_t characters = 0;  ///< their lengths added up; UINT64_MAX beyond 64 bits
  bool fits = true;              ///< false when the count exceeds 64 bits (all are then UINT64_MAX)
};

/// Counts without listing, in time that grows with the word's length and its number of
/// distinct letters, not with the number of results.
ArrangementTotals MeasureArrangements(std::string_view word);

/// The number of distinct results. Raises platform::ERangeError beyond 64 bits.
std::uint64_t CountArrangements(std::string_view word);

/// Bytes that listing, sorting and showing the results of `word` take at most
/// (UINT64_MAX when that does not fit in 64 bits).
std::uint64_t ArrangementMemoryNeed(std::string_view word);

/// Results below this count are walked on one thread: starting threads would cost more.
constexpr std::uint64_t kParallelWalkFrom = std::uint64_t{1} << 16;
/// The threads the walk of `results` results runs on.
unsigned WalkThreads(std::uint64_t results);

/// Adds the distinct results of `word` to `out` unsorted, each once, in the order in which
/// the walk over the arrangements meets them: a word before its extensions, words
/// compared at their first differing letter by the order of `letters` (the word's
/// distinct letters, as TSortOrder::LetterOrder gives them), or by bytes where `letters`
/// is empty. With more than one thread the walk is split by prefix and each part written
/// in place, so the list comes out the same for any number of threads. No memory check;
/// after an exception the entries added are not valid. `walked`, where given, is told
/// how many of `out`'s first entries are written so far, one call at a time and growing,
/// the last call with out.Count(); the parts are then walked in the list's order, so that
/// its head is final early.
void AddArrangements(std::string_view word, platform::TStringList& out, unsigned threads = 1,
                     std::string_view letters = {},
                     const std::function<void(std::size_t)>& walked = {});

/// The distinct results in the order of the string list's sort in `locale` (case ignored,
/// ties in byte order, so the empty word comes first): walked in that order where the
/// locale orders the word's letters letter by letter, otherwise sorted. Raises
/// platform::EOutOfMemory, before any work, when ArrangementMemoryNeed exceeds
/// `available_memory`.
platform::TStringList ListArrangements(std::string_view word, std::size_t available_memory,
                                       const std::string& locale);

/// Told while a list is made that its first `entries` are final, in their final order:
/// from any of the threads that make it, one call at a time, `entries` growing, the list's
/// Count() and Bytes() final from the first call on, the last call with all its entries.
using ArrangementsReady =
    std::function<void(const platform::TStringList& list, std::size_t entries)>;

/// ListArrangements into `results` (empty), telling `ready` how much of it is final as
/// it goes, so that the head of the list can be written out while the rest is walked.
void ListArrangements(std::string_view word, std::size_t available_memory,
                      const std::string& locale, platform::TStringList& results,
                      const ArrangementsReady& ready);

/// One line of the run log: the word, ": " and the number of results.
std::string ArrangementLogLine(std::string_view word, std::uint64_t count);
