// Checking and cleaning the text of a word file: which bytes pass, the message for the
// refused byte nearest the end, and the word without its line feeds, whole and in blocks
// of any size; reading a file in blocks, its progress and its memory check.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/word_file.h"
#include "platform/errors.h"
#include "tests/child_process.h"
#include "tests/temp_folder.h"

namespace {

// The text scanned in blocks of `block` bytes: the refusal, or the word.
std::pair<std::optional<std::string>, std::string> ScanInBlocks(const std::string& text,
                                                                std::size_t block) {
  TWordFileScan scan;
  for (std::size_t at = 0; at < text.size(); at += block) {
    scan.Take(std::string_view(text).substr(at, block));
  }
  return {scan.Refusal(), scan.Word()};
}

// Every block boundary falls between a refused byte and its neighbours somewhere.
constexpr std::size_t kBlocks[] = {1, 2, 3};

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
    for (std::size_t block : kBlocks) {
      EXPECT_EQ(ScanInBlocks(c.text, block), std::make_pair(std::optional<std::string>(), c.word))
          << c.name << " in blocks of " << block;
    }
  }
}

// Long runs of capitals, which are taken eight bytes at a time, broken by every other kind
// of byte at every offset and cut into blocks of every size around eight: the word, the
// count of different letters and the refusal are those of the bytes taken one by one.
TEST(WordFile, LongRunsOfCapitalsGiveWhatTheBytesGiveOneByOne) {
  std::mt19937_64 random(22);
  const std::string others = "\n\xC4\xD6\xDC\xDF";
  for (int round = 0; round < 40; ++round) {
    std::string text;
    while (text.size() < 3000) {
      const auto run = static_cast<std::size_t>(random() % 40);
      const auto from = static_cast<std::size_t>(random() % 26);
      for (std::size_t k = 0; k < run; ++k) {
        text += static_cast<char>('A' + (from + random() % (round % 5 + 1)) % 26);
      }
      text += others[static_cast<std::size_t>(random() % others.size())];
    }
    if (round % 4 == 3)
      text[static_cast<std::size_t>(random() % text.size())] = round % 8 == 3 ? '\r' : 'a';
    TWordFileScan one_by_one;
    for (char byte : text) one_by_one.Take(std::string_view(&byte, 1));
    if (!one_by_one.Refusal()) {
      std::string word;
      for (char byte : text) {
        if (byte != '\n') word += byte;
      }
      EXPECT_EQ(one_by_one.Word(), word) << "round " << round;
      std::sort(word.begin(), word.end());
      const auto letters =
          static_cast<std::size_t>(std::unique(word.begin(), word.end()) - word.begin());
      EXPECT_EQ(one_by_one.Different(), letters) << "round " << round;
    } else {
      EXPECT_EQ(one_by_one.Word(), "") << "round " << round;
    }
    for (std::size_t block : {7, 8, 9, 17, 64, 4096}) {
      TWordFileScan scan;
      for (std::size_t at = 0; at < text.size(); at += block) {
        scan.Take(std::string_view(text).substr(at, block));
      }
      EXPECT_EQ(scan.Refusal(), one_by_one.Refusal())
          << "round " << round << ", blocks of " << block;
      EXPECT_EQ(scan.Word(), one_by_one.Word()) << "round " << round << ", blocks of " << block;
      EXPECT_EQ(scan.Different(), one_by_one.Different()) << "round " << round;
    }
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
    for (std::size_t block : kBlocks) {
      EXPECT_EQ(ScanInBlocks(c.text, block),
                std::make_pair(std::optional(c.message), std::string()))
          << c.name << " in blocks of " << block;
    }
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

using WordFileReading = temp_folder::TempFolderTest;

TEST_F(WordFileReading, AFileReadInSmallBlocksGivesTheWordAndTheCountOfTheWholeFile) {
  // Four megabytes over two letters, in lines of odd lengths, read in blocks that are
  // neither a power of two nor a multiple of the lines: the count by the product tree.
  std::mt19937 random(22);
  std::string text;
  std::string word;
  while (word.size() < (std::size_t{4} << 20)) {
    const char letter = random() % 2 == 0 ? 'A' : 'B';
    text += letter;
    word += letter;
    if (random() % 997 == 0) text += '\n';
  }
  const std::string path = Write("word.txt", text);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  TWordFileScan scan;
  ReadWordFile(
      path, scan,
      {[&](std::uint64_t read, std::uint64_t size) { reports.emplace_back(read, size); }, 65521});
  ASSERT_EQ(scan.Refusal(), std::nullopt);
  ASSERT_EQ(scan.Word(), word);
  EXPECT_EQ(scan.Different(), 2u);
  // The progress rises block by block to the file's size.
  ASSERT_EQ(reports.size(), (text.size() + 65520) / 65521);
  for (std::size_t k = 0; k < reports.size(); ++k) {
    EXPECT_EQ(reports[k].first, std::min<std::uint64_t>((k + 1) * 65521, text.size()));
    EXPECT_EQ(reports[k].second, text.size());
  }
  std::string whole = text;
  ASSERT_EQ(CleanWordFile(whole), std::nullopt);
  EXPECT_EQ(BigToStr(CountSubsequencesBig(scan.Word())), BigToStr(CountSubsequencesBig(whole)));
}

TEST_F(WordFileReading, ARefusalIsFoundAcrossBlocksAndFilesWithoutSizeAreReadToTheirEnd) {
  const std::string path = Write("refused.txt", std::string(100000, 'A') + "a\n\nB" + "CD");
  TWordFileScan scan;
  ReadWordFile(path, scan, {{}, 4096});
  EXPECT_EQ(scan.Refusal(), "error: 100001: AaB");
  EXPECT_EQ(scan.Word(), "");

#if !defined(_WIN32)  // a pipe by its /proc name (Windows' pipes: programs_windows_test.cpp)
  // A pipe has no size to go by: the progress says 0 for it, and it is read to its end.
  const std::string word = std::string(50000, 'B') + "\n";
  const std::string piped = Write("piped.txt", word);
  std::uint64_t last_size = 1;
  TWordFileScan fifo_scan;
  const std::string command = "cat " + piped;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const std::string proc_path = "/proc/self/fd/" + std::to_string(fileno(pipe));
  ReadWordFile(proc_path, fifo_scan,
               {[&](std::uint64_t, std::uint64_t size) { last_size = size; }, 1000});
  pclose(pipe);
  EXPECT_EQ(fifo_scan.Word(), std::string(50000, 'B'));
  EXPECT_EQ(last_size, 0u);
#endif
}

#if !defined(_WIN32)  // limits as Linux sets them
TEST_F(WordFileReading, AFileWhoseCountWouldNotFitIsRefusedAfterItsFirstBlock) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
#endif
  // A gibibyte whose first block holds two letters and the rest NUL bytes, without
  // blocks on the disk. Read to the end, it would be refused at its last byte; the count
  // of 2^30 letters over two letters needs gigabytes, so under a data limit of 2 GiB the
  // check after the first block, where the second letter turns up, refuses it first.
  std::string start(kWordFileBlock, 'A');
  const std::string one_letter = Write("one.txt", start);
  ASSERT_EQ(truncate(one_letter.c_str(), off_t{1} << 30), 0);
  start[1000] = 'B';
  const std::string path = Write("big.txt", start);
  ASSERT_EQ(truncate(path.c_str(), off_t{1} << 30), 0);
  const auto read_under_limit = [&](const std::string& file) {
    return child_process::TextFromChild([&]() -> std::string {
      if (!child_process::LimitBeyondNow(RLIMIT_DATA, "VmData:", std::size_t{2} << 30)) {
        return "no limit";
      }
      std::uint64_t read = 0;
      TWordFileScan scan;
      try {
        ReadWordFile(file, scan, {[&](std::uint64_t bytes, std::uint64_t) { read = bytes; }});
      } catch (const platform::EOutOfMemory&) {
        return read == 0 ? "refused after the first block" : "refused late";
      }
      return scan.Refusal() ? "read to a refused byte" : "read";
    });
  };
  EXPECT_EQ(read_under_limit(path), "refused after the first block");
  // Over one letter the same gibibyte fits beside its count: the check before the first
  // block, when no letter is known yet, must not take it for the most letters there can be.
  EXPECT_EQ(read_under_limit(one_letter), "read to a refused byte");
  // Without the second letter the same file fits and is read to its end.
  TWordFileScan scan;
  ReadWordFile(Write("a.txt", std::string(5000, 'A')), scan);
  EXPECT_EQ(scan.Word().size(), 5000u);
}
#endif

}  // namespace
