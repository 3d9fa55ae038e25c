// The UTF-8 output in pieces on several threads, written in order. Its own executable,
// labelled "threads", for the thread sanitizer's preset.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "cli/utf8_lines.h"
#include "platform/code_page.h"
#include "platform/string_list.h"
#include "platform/threads.h"
#include "tests/scoped_affinity.h"
#include "tests/test_support.h"

namespace {

using test_support::Difference;

std::string WrittenBy(const std::function<bool(std::FILE*)>& write) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  EXPECT_TRUE(write(file));
  std::rewind(file);
  std::string written;
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    written.append(buffer, got);
  }
  std::fclose(file);
  return written;
}

std::string WrittenBy(const platform::TStringList& list) {
  return WrittenBy([&](std::FILE* file) { return cli::WriteUtf8Lines(file, list); });
}

// Several megabytes of lines, so that the output is cut into pieces: short entries, empty
// ones, every byte from 0x80 on (one to three bytes in UTF-8), and one entry longer than
// a piece, so that pieces begin inside an entry, on its line feed and inside a run of
// bytes that each take several bytes in UTF-8.
TEST(WriteUtf8Lines, PiecesOnManyThreadsAreWrittenInOrder) {
  platform::TStringList list;
  std::string expected;
  auto add = [&](const std::string& entry) {
    list.Add(entry);
    expected += platform::Cp1252ToUtf8(entry) + "\n";
  };
  add("");
  std::string high;
  for (int b = 0x80; b < 0x100; ++b) high += static_cast<char>(b);
  for (std::uint32_t i = 0; i < 300000; ++i) {
    add(std::to_string(i));
    if (i % 7 == 0) add("");
    if (i % 1000 == 0) add(high.substr(i / 1000 % 128) + std::to_string(i));
    if (i == 150000) {
      std::string longest;
      while (longest.size() < (std::size_t{5} << 19)) longest += high + "abc\xE4";
      add(longest);
    }
  }
  ASSERT_GT(expected.size(), std::size_t{4} << 20);

  EXPECT_EQ(Difference(WrittenBy(list), expected), "") << "on all CPUs";
  {
    const ScopedAffinity one(1);
    EXPECT_EQ(Difference(WrittenBy(list), expected), "") << "on one CPU";
  }
  {
    const platform::TThreadStartFailure refused(1, SIZE_MAX);
    EXPECT_EQ(Difference(WrittenBy(list), expected), "") << "no thread could start";
  }
  {
    const platform::TThreadStartFailure refused(2, SIZE_MAX);
    EXPECT_EQ(Difference(WrittenBy(list), expected), "") << "one helper thread only";
  }

  // A write that fails ends every thread and says so.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(cli::WriteUtf8Lines(full, list));
  std::fclose(full);
}

}  // namespace
