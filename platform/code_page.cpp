/*
 * Converts text between Windows-1252 and Unicode, in UTF-8 or UTF-16. Bytes 0x80 to 0x9F go
 * through one table, read by index towards Unicode and searched by value on the way back; other
 * bytes equal their code points. Decoding cannot fail, while encoding stops with an exception at
 * the first character that has no byte.
 */
#include "platform/code_page.h"

#include <array>

#include "platform/errors.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// 0x80..0x9F; the undefined bytes map to themselves.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns -1 for a character the code page lacks.
int UnicodeToCp1252(char32_t c) {
  // U+0080 to U+009F must go on to the search: U+0081 is found there, but U+0080 is not, since
  // byte 0x80 means U+20AC.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

char32_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
  return byte;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(ch)));
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string out;
  // Each table entry fits in 16 bits, so one byte gives exactly one unit and no surrogates.
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(text[i])));
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = DecodeUtf8(text, i);
    // DecodeUtf8 moves i on, so the error needs the saved start. It counts bytes where position
    // counts characters: after one two-byte letter, a bad byte is reported at 3.
    if (c == kMalformedUtf8) throw EMalformedUtf8(start + 1);
    ++position;
    const int byte = UnicodeToCp1252(c);
    if (byte < 0) throw EEncodingError(c, position);
    out += static_cast<char>(byte);
  }
  return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. No pair has a byte here, but joining
      // it lets the error name the whole character and count it once.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    ++position;
    const int byte = UnicodeToCp1252(c);
    if (byte < 0) throw EEncodingError(c, position);
    out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace platform
