#pragma once
// Output of the command-line programs: their results are Windows-1252 strings, their
// output is UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

/// What WriteUtf8Lines takes beside the list, for `count` entries of `bytes` bytes, its
/// threads included.
std::uint64_t Utf8LinesMemory(std::uint64_t count, std::uint64_t bytes);

}  // namespace cli
