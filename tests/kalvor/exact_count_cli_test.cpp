// kalvor-cli count-vl and count-file as processes: the decimal on standard output, a
// refused byte or a file error on standard error, and progress only on a terminal.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/process_support.h"
#include "tests/temp_folder.h"

namespace {

using process_test::ProcessResult;
using process_test::RunCommand;

const std::string kCli = KALVOR_CLI;

using ExactCountCli = temp_folder::TempFolderTest;

TEST_F(ExactCountCli, CountVLPrintsTheExactCount) {
  struct Case {
    std::string arguments;
    const char* out;
  };
  const Case cases[] = {
      {"count-vl abcd", "16\n"},
      {"count-vl ''", "1\n"},
      {"count-vl '\xC3\xA4\xC3\xA4\xC3\x84'", "6\n"},  // ääÄ in UTF-8
      {"count-vl " + std::string(100, 'a'), "101\n"},
      {"count-vl " + std::string(5000, 'x'), "5001\n"},  // no progress: not a terminal
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunCommand(kCli + " " + c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments.substr(0, 20);
    EXPECT_EQ(run.out, c.out) << c.arguments.substr(0, 20);
    EXPECT_EQ(run.err, "") << c.arguments.substr(0, 20);
  }
}

TEST_F(ExactCountCli, CountFileCountsOrRefusesWithTheWindowsTexts) {
  struct Case {
    const char* name;
    std::string path;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"word file", Write("ok.txt", "ABCD\n"), 0, "16\n", ""},
      {"CRLF file", Write("crlf.txt", "AB\r\nCD"), 1, "", "kalvor-cli: error: 3: B\rC\n"},
      {"bytes shown as Windows-1252", Write("umlaut.txt", "\xC4\xE4"), 1, "",
       "kalvor-cli: error: 2: \xC3\x84\xC3\xA4\n"},
      {"missing file", Folder() + "/missing.txt", 1, "", "kalvor-cli: Datei nicht gefunden\n"},
      {"folder", Folder(), 1, "", "kalvor-cli: Dateizugriff verweigert\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunCommand(kCli + " count-file '" + c.path + "'");
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

TEST_F(ExactCountCli, OnATerminalALongCountShowsItsProgress) {
  const std::string word = Write("long.txt", std::string(20000, 'A') + "\n");
  const std::string out = Folder() + "/out.txt";
  // script gives the program a terminal; its standard output goes to a file.
  const ProcessResult run =
      RunCommand("script -qec \"" + kCli + " count-file " + word + " > " + out + "\" /dev/null");
  EXPECT_EQ(run.status, 0);
  std::stringstream count;
  count << std::ifstream(out).rdbuf();
  EXPECT_EQ(count.str(), "20001\n");
  EXPECT_NE(run.out.find("\rcounting: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("20000 of 20000 letters (100%)"), std::string::npos) << run.out;
  // The progress line is cleared once the count is done.
  EXPECT_EQ(run.out.substr(run.out.size() - 4), "\r\x1b[K");
}

}  // namespace
