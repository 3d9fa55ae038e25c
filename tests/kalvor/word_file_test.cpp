// Checking and cleaning the text of a word file: which bytes pass, the message for the
// refused byte nearest the end, and the word without its line feeds.

#include <gtest/gtest.h>

#include <string>

#include "kalvor/word_file.h"

namespace {

TEST(WordFile, OnlyCapitalsUmlautsSharpSAndLineFeedsAreAllowed) {
  std::string allowed;
  for (int b = 0; b < 256; ++b) {
    if (IsWordFileByte(static_cast<unsigned char>(b))) allowed += static_cast<char>(b);
  }
  EXPECT_EQ(allowed, "\nABCDEFGHIJKLMNOPQRSTUVWXYZ\xC4\xD6\xDC\xDF");
}

TEST(WordFile, AllowedTextLosesItsLineFeeds) {
  struct Case {
    const char* name;
    std::string text;
    std::string word;
  };
  const Case cases[] = {
      {"ABCD and a line feed", "ABCD\n", "ABCD"},
      {"lines are joined", "AB\nCD\n\nEF", "ABCDEF"},
      {"umlauts and sharp s", "\xC4\xD6\n\xDC\xDF\n", "\xC4\xD6\xDC\xDF"},
      {"empty", "", ""},
      {"only line feeds", "\n\n\n", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(CleanWordFile(text), std::nullopt) << c.name;
    EXPECT_EQ(text, c.word) << c.name;
  }
}

TEST(WordFile, TheRefusedByteNearestTheEndIsReportedWithItsNeighbours) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"carriage return of a CRLF file", "AB\r\nCD", "error: 3: B\rC"},
      {"first byte: nothing before it", "aBC", "error: 1: aB"},
      {"last byte: nothing after it", "ABc", "error: 3: Bc"},
      {"only byte", "1", "error: 1: 1"},
      {"nearest the end wins", "aBcD", "error: 3: BcD"},
      {"line feeds after it are already gone", "A?\n\nB", "error: 2: A?B"},
      {"only line feeds after it", "AB?\n\n", "error: 3: B?"},
      {"a line feed before it is still there", "A\n?B", "error: 3: \n?B"},
      {"lower-case umlaut", "AB\xE4", "error: 3: B\xE4"},
      {"space", "AB CD", "error: 3: B C"},
      {"digit", "9ABC", "error: 1: 9A"},
      {"NUL byte", std::string("AB\0C", 4), std::string("error: 3: B\0C", 13)},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(CleanWordFile(text), c.message) << c.name;
    EXPECT_EQ(text, c.text) << c.name << ": a refused text stays as it is";
  }
}

TEST(WordFile, AMillionLinesAreCleanedInOnePass) {
  // Deleting the line feeds one by one would move about 10^12 bytes here.
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += (i % 2 == 0) ? "A\n" : "\xDF\n";
  ASSERT_EQ(CleanWordFile(text), std::nullopt);
  ASSERT_EQ(text.size(), 1000000u);
  EXPECT_EQ(text.substr(0, 4),
            "A\xDF"
            "A\xDF");
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
