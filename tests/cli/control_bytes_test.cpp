// Messages of both command-line programs as a terminal would get them: control bytes
// from a word file, a file name or an argument arrive escaped, never raw.

#include <gtest/gtest.h>

#include <string>

#include "tests/process_support.h"
#include "tests/temp_folder.h"

namespace {

using process_test::ProcessResult;
using process_test::RunCommand;

const std::string kKalvor = KALVOR_CLI;
const std::string kVesmora = VESMORA_CLI;

using ControlBytes = temp_folder::TempFolderTest;

TEST_F(ControlBytes, ARefusedWordFilesBytesAreShownEscaped) {
  struct Case {
    const char* printf_format;  // the file's bytes, as printf makes them
    const char* message;        // after "kalvor-cli: FILE: "
  };
  const Case cases[] = {
      {"AB\\033]0;x\\007", "error: 8: x\\a"},  // a title sequence ended by BEL
      {"AB\\033MCD", "error: 3: B\\x1bM"},     // ESC M: the cursor a line up
      {"AB\\r\\nCD", "error: 3: B\\rC"},       // Windows line ends
      {"AB\\000CD", "error: 3: B\\0C"},
      {"AB\\235CD", "error: 3: B\\u009dC"},  // 0x9D, the C1 control that opens a command
      {"A\\\\B", "error: 2: A\\\\B"},        // a backslash, escaped so nothing is lost
  };
  for (const Case& c : cases) {
    const std::string file = Folder() + "/word.txt";
    ASSERT_EQ(RunCommand("printf '" + std::string(c.printf_format) + "' > " + file).status, 0);
    const ProcessResult run = RunCommand(kKalvor + " count-file " + file);
    EXPECT_EQ(run.status, 1) << c.printf_format;
    EXPECT_EQ(run.err, "kalvor-cli: " + file + ": " + c.message + "\n") << c.printf_format;
  }
}

TEST_F(ControlBytes, FileNamesAndOptionsAreShownEscaped) {
  struct Case {
    std::string command;
    std::string err;
  };
  const std::string folder = Folder();
  const Case cases[] = {
      {kKalvor + " count --from \"" + folder + "/$(printf 'a\\033[8mb')\"",
       "kalvor-cli: " + folder + "/a\\x1b[8mb: Datei nicht gefunden\n"},
      {kVesmora + " --from \"" + folder + "/$(printf 'a\\rb')\"",
       "vesmora-cli: " + folder + "/a\\rb: Datei nicht gefunden\n"},
      {kKalvor + " count-file \"" + folder + "/$(printf 'Stra\\337e')\"",
       "kalvor-cli: " + folder + "/Stra\\xdfe: Datei nicht gefunden\n"},
      {kVesmora + " \"$(printf -- '-\\033]0;x\\007')\"",
       "vesmora-cli: unknown option '-\\x1b]0;x\\a'\nTry 'vesmora-cli --help'.\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunCommand(c.command);
    EXPECT_NE(run.status, 0) << c.command;
    EXPECT_EQ(run.err, c.err) << c.command;
  }
}

}  // namespace
