/*
 * Builds a list of Windows-1252 entries beside the UTF-8 text expected for it, compares that with
 * what a temporary file receives, then writes the same list to a device that takes no data.
 */
#include "cli/utf8_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(WriteUtf8Lines, WritesEveryEntryAsAUtf8Line) {
  platform::TStringList list;
  list.Add("");
  list.Add("L\xE4nge");
  std::string expected = "\nL\xC3\xA4nge\n";
  // Past the first block of converted lines.
  for (int i = 0; i < 20000; ++i) {
    list.Add(std::to_string(i) + "\x80");
    expected += std::to_string(i) + "\xE2\x82\xAC\n";  // the euro sign
  }
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(cli::WriteUtf8Lines(file, list));
  // C requires a repositioning call between writing and reading the same stream.
  std::rewind(file);
  std::string written;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    written.append(buffer, got);
  }
  std::fclose(file);
  EXPECT_EQ(written, expected);

  // Opening /dev/full succeeds, but writes to it fail with ENOSPC.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(cli::WriteUtf8Lines(full, list));
  std::fclose(full);
}

}  // namespace
