#pragma once
// Output of the command-line programs: their results are Windows-1252 strings, their
// output is UTF-8.

#include <cstdio>

#include "platform/string_list.h"

namespace cli {

/// Writes the entries to `out` in UTF-8, each followed by a line feed, converting a block
/// of lines at a time so that millions of lines need no second copy. Returns false when
/// writing failed.
bool WriteUtf8Lines(std::FILE* out, const platform::TStringList& lines);

}  // namespace cli
