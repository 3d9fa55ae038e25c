#pragma once
// The arrangement lister's computation: every distinct word that can be formed from a
// word's letters, each letter used at most as often as it occurs (the distinct prefixes
// of all arrangements of the word), the empty word included. Words are Windows-1252
// byte strings, compared byte by byte.

#include <cstddef>
#include <cstdint>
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
/// after an exception the entries added are not valid.
void AddArrangements(std::string_view word, platform::TStringList& out, unsigned threads = 1,
                     std::string_view letters = {});

/// The distinct results in the order of the string list's sort in `locale` (case ignored,
/// ties in byte order, so the empty word comes first): walked in that order where the
/// locale orders the word's letters letter by letter, otherwise sorted. Raises
/// platform::EOutOfMemory, before any work, when ArrangementMemoryNeed exceeds
/// `available_memory`.
platform::TStringList ListArrangements(std::string_view word, std::size_t available_memory,
                                       const std::string& locale);

/// Where the listing goes as text while it is walked: every result in Windows-1252 and a
/// line feed after it, in parts numbered in the listing's order, each part's text in
/// pieces. The calls for one part come from one thread, in order; those for different
/// parts from different threads at once.
class ArrangementText {
 public:
  virtual ~ArrangementText() = default;
  /// The listing comes in `parts` parts; before any other call, once.
  virtual void Begin(std::size_t parts) = 0;
  /// Room for the next piece of `part`, at least `bytes` (the longest line and kRoomSpare
  /// bytes beyond it that the walk may write over); its size in `bytes`. Null when the text
  /// is no longer wanted (it cannot be written, or it is not the listing's): the walk stops.
  virtual char* Room(std::size_t part, std::size_t& bytes) = 0;
  /// The first `used` bytes of the last room given for `part` are its next piece; `last`:
  /// the part ends with it. Every Room is followed by one such call.
  virtual void Filled(std::size_t part, std::size_t used, bool last) = 0;
  /// What was given, and all that follows, is the listing's text: it may go out. Once, from
  /// any thread, at any time after Begin, or never (then Abandon).
  virtual void Final() = 0;
  /// None of the text is the listing's: Room gives null from now on.
  virtual void Abandon() = 0;
  /// Bytes after a line in the room that the walk may write over.
  static constexpr std::size_t kRoomSpare = 16;
};

/// Gives the listing of `word` in the locale's order to `text` where it can be walked in
/// that order (the locale orders its letters' words letter by letter) and is long enough
/// for the check of that to pay (kParallelWalkFrom results); true then, also where the
/// text stopped being wanted early. Otherwise false, and `text` was told to Abandon or
/// given nothing: ListArrangements sorts. Raises platform::EOutOfMemory before any work
/// where ListArrangements would: the same words are refused whichever way they go.
bool WriteArrangementsInOrder(std::string_view word, std::size_t available_memory,
                              const std::string& locale, ArrangementText& text);

/// One line of the run log: the word, ": " and the number of results.
std::string ArrangementLogLine(std::string_view word, std::uint64_t count);
