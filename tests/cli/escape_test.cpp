#include "cli/escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(EscapeControls, EscapesEveryControlAndNothingElse) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"AB\x1b]0;x\aZ", "AB\\x1b]0;x\\aZ"},  // retitling a terminal
      {"B\rC", "B\\rC"},
      {std::string("B\0C", 3), "B\\0C"},
      {"\b\t\n\v\f", "\\b\\t\\n\\v\\f"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"a\\b", "a\\\\b"},  // the escape character itself
      {"\xC2\x9B"
       "1m",
       "\\u009b1m"},  // a C1 control: U+009B starts a sequence too
      {"\xC2\x80\xC2\x9F", "\\u0080\\u009f"},
      {"\xC2\xA0\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC2\xA0\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"Stra\xDF"
       "e",
       "Stra\\xdfe"},              // not UTF-8
      {"\xE2\x82", "\\xe2\\x82"},  // cut short
      {"\xE2\x1b", "\\xe2\\x1b"},  // the byte after a broken sequence counts on its own
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::EscapeControls(c.text), c.shown) << c.shown;
}

// Reads an escaped text back, as a person or a script could.
std::string Unescape(const std::string& shown) {
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      text += shown[i];
      continue;
    }
    const char kind = shown[++i];
    const std::string named = "\\0abtnvfr";
    const std::string value = std::string("\\\0\a\b\t\n\v\f\r", 9);
    if (const std::size_t at = named.find(kind); at != std::string::npos) {
      text += value[at];
    } else if (kind == 'x') {
      text += static_cast<char>(std::stoi(shown.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {  // 'u': a C1 control, in UTF-8
      const int c = std::stoi(shown.substr(i + 1, 4), nullptr, 16);
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
      i += 4;
    }
  }
  return text;
}

TEST(EscapeControls, RandomBytesComeBackByteForByteAndShowNoControl) {
  std::mt19937 random(20);
  // Bytes of every kind, with valid sequences among them often enough.
  const std::string pieces[] = {"\\",   "\x1b",     "\r",       std::string(1, '\0'),
                                "a",    "\xC2\x9D", "\xC2\xA0", "\xE2\x82\xAC",
                                "\xC2", "\x80",     "\xFF",     "x"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) {
      if (random() % 3 == 0) {
        text += static_cast<char>(random() % 256);
      } else {
        text += pieces[random() % std::size(pieces)];
      }
    }
    const std::string shown = cli::EscapeControls(text);
    EXPECT_EQ(Unescape(shown), text);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto byte = static_cast<unsigned char>(shown[i]);
      ASSERT_FALSE(byte < 0x20 || byte == 0x7F) << shown;
      if (byte == 0xC2 && i + 1 < shown.size()) {
        const auto next = static_cast<unsigned char>(shown[i + 1]);
        ASSERT_FALSE(next >= 0x80 && next < 0xA0) << shown;
      }
    }
  }
}

}  // namespace
