// kalvor-cli count-vl and count-file as processes: the decimal on standard output, a
// refused byte or a file error on standard error, and progress only on a terminal.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/process_support.h"
#include "tests/temp_folder.h"

namespace {

using process_test::ProcessResult;
using process_test::RunCommand;

// Each test puts a shell command line together from this program path, runs it through RunCommand
// and compares exit status, standard output and standard error as whole texts or by telling parts.
// Input files, fifos and redirected output lie in the fixture's Folder() and have to exist before
// the command that names them starts. Mostly a table of cases feeds one loop, and a case's name or
// command labels its failures.
const std::string kCli = KALVOR_CLI;

using ExactCountCli = temp_folder::TempFolderTest;

TEST_F(ExactCountCli, CountVLPrintsTheExactCount) {
  struct Case {
    std::string arguments;
    const char* out;
  };
  // The umlaut case shows that letters are counted, not UTF-8 bytes: ääÄ goes 1, 2, 2·2 − 1 = 3,
  // 6, while its six bytes would give 40. It also keeps ä and Ä apart.
  const Case cases[] = {
      {"count-vl abcd", "16\n"},
      {"count-vl ''", "1\n"},
      {"count-vl '\xC3\xA4\xC3\xA4\xC3\x84'", "6\n"},  // ääÄ in UTF-8
      {"count-vl " + std::string(100, 'a'), "101\n"},
      {"count-vl " + std::string(5000, 'x'), "5001\n"},  // no progress: not a terminal
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunCommand(kCli + " " + c.arguments);
    // The label is cut to 20 characters because one case carries 5000 letters.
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
  const std::string missing = Folder() + "/missing.txt";
  // Write runs while the table is built, so the files are there before the loop. The NUL case
  // passes its length 5, as a plain literal would end at the NUL.
  const Case cases[] = {
      {"word file", Write("ok.txt", "ABCD\n"), 0, "16\n", ""},
      {"CRLF file", Write("crlf.txt", "AB\r\nCD"), 1, "",
       "kalvor-cli: " + Folder() + "/crlf.txt: error: 3: B\\rC\n"},
      {"NUL byte", Write("nul.txt", std::string("AB\0CD", 5)), 1, "",
       "kalvor-cli: " + Folder() + "/nul.txt: error: 3: B\\0C\n"},
      {"bytes shown as Windows-1252", Write("umlaut.txt", "\xC4\xE4"), 1, "",
       "kalvor-cli: " + Folder() + "/umlaut.txt: error: 2: \xC3\x84\xC3\xA4\n"},
      {"missing file", missing, 1, "", "kalvor-cli: " + missing + ": Datei nicht gefunden\n"},
      {"folder", Folder(), 1, "", "kalvor-cli: " + Folder() + ": Dateizugriff verweigert\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunCommand(kCli + " count-file '" + c.path + "'");
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

TEST_F(ExactCountCli, CountFileReadsStandardInputPipesAndFilesWithoutATrueSize) {
  // Line feeds must not count as letters: ABCD gives 16, whereas all six bytes would give 60.
  const std::string word = Write("word.txt", "AB\nCD\n");
  const std::string fifo = Folder() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string command;
    int status;
    std::string out;
  };
  // Process substitution is not part of POSIX sh, so that case calls bash by name. The fifo's
  // writer runs in the background because opening a fifo for writing blocks until a reader opens
  // it.
  const Case cases[] = {
      {kCli + " count-file - < " + word, 0, "16\n"},
      {"printf 'ABAB' | " + kCli + " count-file -", 0, "12\n"},
      {kCli + " count-file - < /dev/null", 0, "1\n"},
      {"cat " + word + " | " + kCli + " count-file /dev/stdin", 0, "16\n"},
      {"bash -c '" + kCli + " count-file <(printf AAB)'", 0, "6\n"},
      {"(printf 'ABCD\\n' > " + fifo + " &); " + kCli + " count-file " + fifo, 0, "16\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunCommand(c.command);
    EXPECT_EQ(run.status, c.status) << c.command;
    EXPECT_EQ(run.out, c.out) << c.command;
    EXPECT_EQ(run.err, "") << c.command;
  }

  // /proc gives the size 0; its text is read whole and refused, not counted as empty.
  const ProcessResult status = RunCommand(kCli + " count-file /proc/self/status");
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.out, "");
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves open the rest, which depends on the process.
  EXPECT_EQ(status.err.rfind("kalvor-cli: /proc/self/status: error: ", 0), 0u) << status.err;
}

TEST_F(ExactCountCli, AFifoWithoutWriterIsRefusedInsteadOfWaitingForEver) {
  const std::string fifo = Folder() + "/lonely";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // No writer ever opens this fifo, and an ordinary blocking open would wait for one, so the
  // command's return is itself part of the check.
  const ProcessResult run = RunCommand(kCli + " count-file " + fifo);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kalvor-cli: " + fifo + ": E/A-Fehler 21\n");
}

TEST_F(ExactCountCli, OnATerminalALongCountShowsItsProgress) {
  // With the line feed the file has 20001 bytes but 20000 letters, hence the two different totals
  // below.
  const std::string word = Write("long.txt", std::string(20000, 'A') + "\n");
  const std::string out = Folder() + "/out.txt";
  // script gives the program a terminal; its standard output goes to a file.
  const ProcessResult run =
      RunCommand("script -qec \"" + kCli + " count-file " + word + " > " + out + "\" /dev/null");
  // The option -e makes script hand on the program's exit status; -q keeps its own start and end
  // messages out of the output checked below.
  EXPECT_EQ(run.status, 0);
  std::stringstream count;
  count << std::ifstream(out).rdbuf();
  EXPECT_EQ(count.str(), "20001\n");
  // First the file's bytes as they are read, then the count's letters.
  const std::size_t reading = run.out.find("\rreading: 20001 of 20001 bytes (100%)");
  EXPECT_NE(reading, std::string::npos) << run.out;
  EXPECT_GT(run.out.find("\rcounting: "), reading) << run.out;
  EXPECT_NE(run.out.find("20000 of 20000 letters (100%)"), std::string::npos) << run.out;
  // The progress line is cleared once the count is done.
  EXPECT_EQ(run.out.substr(run.out.size() - 4), "\r\x1b[K");
}

}  // namespace
