/*
 * Walks the text one UTF-8 sequence at a time and appends to a new string either the sequence
 * itself or a printable escape. Malformed bytes are dealt with first, then the characters in the
 * table, then the control ranges, which get hex digits.
 */
#include "cli/escape.h"

#include <cstdio>

#include "platform/utf8.h"

namespace cli {

namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
  out += buffer;
}

// The characters with an escape of their own, as C writes them.
struct TNamedEscape {
  char32_t character;
  const char* escape;
};
// The backslash is here to keep the output unambiguous: the four typed characters \x1b come out as
// \\x1b, while a real ESC comes out as \x1b.
constexpr TNamedEscape kNamed[] = {{'\\', "\\\\"}, {'\0', "\\0"}, {'\a', "\\a"},
                                   {'\b', "\\b"},  {'\t', "\\t"}, {'\n', "\\n"},
                                   {'\v', "\\v"},  {'\f', "\\f"}, {'\r', "\\r"}};

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = platform::DecodeUtf8(text, i);
    if (c == platform::kMalformedUtf8) {
      // Only the first byte is taken: what follows may start a valid sequence.
      i = start + 1;
      // Without the cast to unsigned char, a byte such as 0xFF could be sign-extended and print as
      // ffffffff.
      AppendHex(out, "\\x", static_cast<unsigned char>(text[start]), 2);
      continue;
    }
    const char* named = nullptr;
    for (const auto& [character, escape] : kNamed) {
      if (c == character) named = escape;
    }
    // The table goes before the ranges because a line feed is also below 0x20 and would come out
    // as \x0a.
    if (named != nullptr) {
      out += named;
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(out, "\\x", static_cast<unsigned>(c), 2);
    } else if (c >= 0x80 && c < 0xA0) {
      AppendHex(out, "\\u", static_cast<unsigned>(c), 4);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace cli
