/*
 * Gathers lines into blocks of at least 64 KiB, the last one excepted, and stops at the first
 * short write.
 */
#include "cli/utf8_lines.h"

#include <string>

#include "platform/code_page.h"

namespace cli {

bool WriteUtf8Lines(std::FILE* out, const platform::TStringList& lines) {
  std::string block;
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    block.append(lines[i]).push_back('\n');
    // The second condition writes the remainder; an empty list writes nothing.
    if (block.size() >= (std::size_t{1} << 16) || i + 1 == lines.Count()) {
      const std::string utf8 = platform::Cp1252ToUtf8(block);
      if (std::fwrite(utf8.data(), 1, utf8.size(), out) != utf8.size()) return false;
      block.clear();
    }
  }
  return true;
}

}  // namespace cli
