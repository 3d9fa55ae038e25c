// --from FILE on every command of both command-line programs that takes a word, as
// processes reading real files: the file's text is the word, read as an argument is.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>

#include "tests/process_support.h"
#include "tests/temp_folder.h"

namespace {

using process_test::ProcessResult;
using process_test::RunCommand;

const std::string kKalvor = KALVOR_CLI;
const std::string kVesmora = VESMORA_CLI;

// Every command that takes a word, as the part of the command line before it.
const char* const kCommands[] = {"count", "count-vl", "create", "create --list", "--count", ""};

std::string Program(const std::string& command) {
  return command.empty() || command == "--count" ? kVesmora : kKalvor;
}

using WordFromFile = temp_folder::TempFolderTest;

TEST_F(WordFromFile, EveryCommandTakesTheFilesTextAsTheWordWithOneLineEndDropped) {
  struct Case {
    const char* name;
    std::string content;
    std::string argument;  // the same word as an argument, quoted for the shell
  };
  const Case cases[] = {
      {"plain", "abcd", "abcd"},
      {"line feed", "abcd\n", "abcd"},
      {"CRLF", "abcd\r\n", "abcd"},
      {"only one line end", "aab\n\n", "'aab\n'"},
      {"a carriage return alone stays", "ab\r", "'ab\r'"},
      {"lines inside stay", "ab\ncd\n", "'ab\ncd'"},
      {"UTF-8", "\xC3\xA4\xC3\xA4\xC3\x84\n", "'\xC3\xA4\xC3\xA4\xC3\x84'"},  // ääÄ
      {"empty", "", "''"},
      {"only a line end", "\n", "''"},
      {"starts like an option", "-a\n", "-- -a"},
  };
  for (const Case& c : cases) {
    const std::string file = Write("word.txt", c.content);
    for (const std::string command : kCommands) {
      const ProcessResult expected =
          RunCommand(Program(command) + " " + command + " " + c.argument);
      ASSERT_EQ(expected.status, 0) << c.name << ", " << command << ": " << expected.err;
      const std::string what = std::string(c.name) + ", " + command;
      process_test::ExpectOutput(Program(command), command + " --from " + file, expected.out);
      process_test::ExpectOutput(Program(command), command + " --from=" + file, expected.out);
      process_test::ExpectOutput(Program(command), "--from - " + command + " < " + file,
                                 expected.out);
    }
  }
}

// An argument cannot be longer than the system allows (about 128 KiB); a file can, and
// its word need not be in capital letters as a word file's must.
TEST_F(WordFromFile, AWordLongerThanAnyArgumentIsCounted) {
  const std::string word = std::string(150000, 'a') + std::string(150000, 'b');
  const std::string file = Write("long.txt", word + "\n");
  // a^m b^n has (m + 1)(n + 1) distinct subsequences.
  process_test::ExpectOutput(kKalvor, "count-vl --from " + file, "22500300001\n");
  process_test::ExpectOutput(kKalvor, "count --from " + file, "22500300001\n");
  process_test::ExpectOutput("cat " + file + " | " + kKalvor, "count-vl --from -", "22500300001\n");
}

TEST_F(WordFromFile, ErrorsNameTheFile) {
  struct Case {
    const char* name;
    std::string path;
    std::string message;  // after "PROGRAM: PATH: "
  };
  const std::string missing = Folder() + "/missing.txt";
  const Case cases[] = {
      {"Latin-1, not UTF-8",
       Write("latin1.txt",
             "Stra\xDF"
             "e\n"),
       "Malformed UTF-8 at byte 5"},
      {"outside Windows-1252", Write("outside.txt", "x\xC5\x81"),
       "The character \"\xC5\x81\" (U+0141) at position 2 cannot be represented in "
       "Windows-1252"},
      {"missing", missing, "Datei nicht gefunden"},
      {"a folder", Folder(), "Dateizugriff verweigert"},
  };
  for (const Case& c : cases) {
    for (const std::string command : kCommands) {
      const std::string program = Program(command);
      const ProcessResult run = RunCommand(program + " " + command + " --from " + c.path);
      EXPECT_EQ(run.status, 1) << c.name << ", " << command;
      EXPECT_EQ(run.out, "") << c.name << ", " << command;
      EXPECT_EQ(run.err,
                program.substr(program.rfind('/') + 1) + ": " + c.path + ": " + c.message + "\n")
          << c.name << ", " << command;
    }
  }
  // Standard input is named as count-file names it.
  const ProcessResult stdin_run =
      RunCommand("printf 'Stra\\337e' | " + kKalvor + " count --from -");
  EXPECT_EQ(stdin_run.status, 1);
  EXPECT_EQ(stdin_run.err, "kalvor-cli: -: Malformed UTF-8 at byte 5\n");
}

// count-file reads its file as --from does.
TEST_F(WordFromFile, WhatCannotFitInTheAddressSpaceIsRefusedBeforeReading) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
#endif
  // A 2 GiB file without blocks on the disk, and a device without end.
  const std::string big = Folder() + "/big.txt";
  ASSERT_EQ(truncate(Write("big.txt", "").c_str(), off_t{2} << 30), 0);
  const std::pair<std::string, const char*> reads[] = {
      {kKalvor, "count-file"}, {kKalvor, "count-vl --from"}, {kVesmora, "--count --from"}};
  for (const std::string& path : {big, std::string("/dev/zero")}) {
    for (const auto& [program, read] : reads) {
      const ProcessResult run =
          RunCommand("ulimit -v 1048576; exec " + program + " " + read + " " + path);
      EXPECT_EQ(run.status, 1) << path << ", " << read;
      EXPECT_EQ(run.out, "") << path << ", " << read;
      EXPECT_EQ(run.err, program.substr(program.rfind('/') + 1) + ": " + path +
                             ": Zu wenig Arbeitsspeicher\n")
          << path << ", " << read;
    }
  }
}

// What --from lets through, the count's own memory check refuses: 150 MB of NUL bytes
// (a character of Windows-1252, so a word) need a table of 1.2 GB for the 64-bit count
// and a log line of their own beside the word in vesmora-cli.
TEST_F(WordFromFile, ALongWordIsRefusedBeforeItsCountOutgrowsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
#endif
  const std::string zeros = Folder() + "/zeros.txt";
  ASSERT_EQ(truncate(Write("zeros.txt", "").c_str(), off_t{150} << 20), 0);
  for (const std::string command : {"count", "--count"}) {
    const std::string program = Program(command);
    const ProcessResult run =
        RunCommand("ulimit -v 1048576; exec " + program + " " + command + " --from " + zeros);
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_EQ(run.out, "") << command;
    EXPECT_EQ(run.err, program.substr(program.rfind('/') + 1) + ": Zu wenig Arbeitsspeicher\n")
        << command;
  }
}

TEST(WordFromFileCall, AWrongCallSaysWhatIsWrong) {
  struct Case {
    std::string program;
    const char* arguments;
    const char* what;
  };
  const Case cases[] = {
      {kKalvor, "count --from", "option '--from' needs a FILE"},
      {kKalvor, "count --from a --from b", "option '--from' given twice"},
      {kKalvor, "count --from a abc", "count: extra argument 'abc'"},
      {kKalvor, "count-file --from a", "count-file: unknown option '--from'"},
      {kKalvor, "create --list=yes --from a", "unknown option '--list=yes'"},
      {kKalvor, "count -- --from a", "count: extra argument 'a'"},
      {kVesmora, "--from", "option '--from' needs a FILE"},
      {kVesmora, "--from a abc", "extra argument 'abc'"},
      {kVesmora, "--from=a --from=b", "option '--from' given twice"},
  };
  for (const Case& c : cases) {
    const std::string name = c.program.substr(c.program.rfind('/') + 1);
    const ProcessResult run = RunCommand(c.program + " " + c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(run.err, name + ": " + c.what + "\nTry '" + name + " --help'.\n") << c.arguments;
  }
}

}  // namespace
