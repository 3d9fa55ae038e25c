/*
 * Checks the conversions between Windows-1252 bytes and Unicode, as UTF-8 and as UTF-16, first for
 * what must pass and then for what must be refused. Refusals come in two kinds: a well-formed
 * character the code page lacks is reported by its character position, while malformed UTF-8 is
 * reported by its byte position. Both positions count from 1, and the tests compare whole message
 * texts, so a change of wording fails here too.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "tests/test_support.h"

namespace {

using platform::Cp1252ToUtf16;
using platform::Cp1252ToUtf8;
using platform::EEncodingError;
using platform::Utf16ToCp1252;
using platform::Utf8ToCp1252;

// The counter is an int because an unsigned char would wrap from 255 to 0 and never end the loop.
// The result starts with a NUL, so it must be handled by its length and not as a C string.
std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all;
}

TEST(CodePage, EveryByteSurvivesTheRoundTripThroughUtf8AndUtf16) {
  const std::string all = AllBytes();
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
}

TEST(CodePage, MapsTheHighBytesAndTheUndefinedOnes) {
  struct Case {
    unsigned char byte;
    char32_t unicode;
  };
  // The entries 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the code points of the same value, which is
  // what lets all 256 bytes make the round trip.
  const Case cases[] = {{0x41, U'A'},      {0x80, U'\u20AC'}, {0x81, 0x81},      {0x8A, U'\u0160'},
                        {0x8D, 0x8D},      {0x8F, 0x8F},      {0x90, 0x90},      {0x9D, 0x9D},
                        {0x9F, U'\u0178'}, {0xC4, U'\u00C4'}, {0xDF, U'\u00DF'}, {0xFF, U'\u00FF'}};
  for (const Case& c : cases) {
    EXPECT_EQ(platform::Cp1252ToUnicode(c.byte), c.unicode) << int(c.byte);
  }
  // These two bytes are also well-formed UTF-8 for U+0100, so a conversion that passed UTF-8
  // through unchanged would fail here.
  EXPECT_EQ(Cp1252ToUtf8("\xC4\x80"), "\xC3\x84\xE2\x82\xAC");  // "Ä€"
}

TEST(CodePage, RefusesACharacterTheCodePageLacksNamingItAndItsPosition) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string message;
  };
  // Positions count characters: the two umlauts take four bytes, yet the emoji behind them is at
  // position 3. A literal is split where a letter such as "b" would otherwise be read as another
  // hex digit.
  const Case cases[] = {
      {"Polish L",
       "a\xC5\x81"
       "b",  // aŁb
       "The character \"\xC5\x81\" (U+0141) at position 2 cannot be represented in "
       "Windows-1252"},
      {"emoji after umlauts", "\xC3\xA4\xC3\xB6\xF0\x9F\x98\x80",  // äö😀
       "The character \"\xF0\x9F\x98\x80\" (U+1F600) at position 3 cannot be represented in "
       "Windows-1252"},
      {"a real replacement character", "ab\xEF\xBF\xBD",
       "The character \"\xEF\xBF\xBD\" (U+FFFD) at position 3 cannot be represented in "
       "Windows-1252"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW_MSG(Utf8ToCp1252(c.utf8), EEncodingError, c.message) << c.name;
  }
}

TEST(CodePage, MalformedUtf8IsReportedAtItsBytePosition) {
  struct Case {
    const char* name;
    std::string utf8;
    std::size_t byte;
  };
  // The position is that of the first byte of the bad sequence: in "x\xE2\x82" the cut sequence
  // starts at byte 2. The umlaut counts as two bytes here, so the stray byte behind it is byte 3.
  const Case cases[] = {
      {"byte that starts nothing", "ab\xFF", 3},
      {"lone continuation byte after an umlaut", "\xC3\xA4\x80", 3},
      {"sequence cut at the end", "x\xE2\x82", 2},
      {"sequence cut by an ASCII letter",
       "\xC3"
       "a",
       1},
      {"overlong NUL", "ok\xC0\x80", 3},
      {"encoded surrogate", "\xED\xA0\x80", 1},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 1},
      {"Latin-1 instead of UTF-8",
       "Stra\xDF"
       "e",
       5},
  };
  for (const Case& c : cases) {
    EXPECT_THROW_MSG(Utf8ToCp1252(c.utf8), platform::EMalformedUtf8,
                     "Malformed UTF-8 at byte " + std::to_string(c.byte))
        << c.name;
  }
}

TEST(CodePage, Utf16CountsASurrogatePairAsOneCharacter) {
  // Two characters are refused here, and the error names the first.
  EXPECT_THROW_MSG(Utf16ToCp1252(u"x\U0001F600y\u0141"), EEncodingError,
                   "The character \"\xF0\x9F\x98\x80\" (U+1F600) at position 2 cannot be "
                   "represented in Windows-1252");
  EXPECT_THROW_MSG(Utf16ToCp1252(u"ab\u0141"), EEncodingError,
                   "The character \"\xC5\x81\" (U+0141) at position 3 cannot be represented in "
                   "Windows-1252");
}

TEST(CodePage, ControlCharactersAreNamedByCodePointOnly) {
  // U+0085 is not among the five bytes that map to themselves, so it is refused too.
  EXPECT_THROW_MSG(Utf16ToCp1252(std::u16string(1, u'\u0085') + u"\u2028"), EEncodingError,
                   "The character U+0085 at position 1 cannot be represented in Windows-1252");
}

}  // namespace
