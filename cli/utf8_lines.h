#pragma once
// Output of the command-line programs: their results are Windows-1252 strings, their
// output is UTF-8.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/string_list.h"

namespace cli {

/// Writes the entries to `out` in UTF-8, each followed by a line feed, converting a block
/// of lines at a time so that millions of lines need no second copy. Returns false when
/// writing failed.
bool WriteUtf8Lines(std::FILE* out, const platform::TStringList& lines);

/// `text` (Windows-1252) in UTF-8 at `out`, with room for three bytes a byte and 16
/// beyond; returns the end of what it wrote. `out` may lie in the same buffer below the
/// text where at least twice the text's size and one byte lie between them: every byte
/// is read before the output reaches it.
char* AppendUtf8(std::string_view text, char* out);

/// A list that other threads are still filling, told to the output as its first entries
/// become final, so that they are written while the rest is made.
class TLinesSoFar {
 public:
  /// The first `entries` of `lines` are final. Calls come one at a time, `entries`
  /// growing, the same list each time, whose Count() and Bytes() are already final; the
  /// last call has entries == lines.Count().
  void Ready(const platform::TStringList& lines, std::size_t entries);
  /// No more entries will come (making the list failed): the output stops.
  void Abandon();

  // For the output: until the text (entries and their line feeds) up to byte `text` is final; the
  // entries that are, or 0 when the list was abandoned.
  std::size_t WaitForText(std::size_t text);
  const platform::TStringList* WaitForList();

 private:
  std::mutex lock_;
  std::condition_variable grown_;
  const platform::TStringList* lines_ = nullptr;
  std::size_t entries_ = 0;
  std::size_t text_ = 0;  // bytes of the final entries' text
  bool abandoned_ = false;
};

/// WriteUtf8Lines for a list being filled: each piece is written once it and all before
/// it are final. Returns false when writing failed or the list was abandoned.
bool WriteUtf8Lines(std::FILE* out, TLinesSoFar& lines);

/// What WriteUtf8Lines takes beside the list, for `count` entries of `bytes` bytes, its
/// threads included.
std::uint64_t Utf8LinesMemory(std::uint64_t count, std::uint64_t bytes);

}  // namespace cli
