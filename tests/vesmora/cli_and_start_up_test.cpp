// The programs as processes: vesmora-cli's listing and log line, its errors and exit
// status, and the window program's refusal to start without a display.

#include <gtest/gtest.h>

#include <string>

#include "tests/process_support.h"

namespace {

using process_test::ProcessResult;
using process_test::RunCommand;

// Runs the built programs with RunCommand, or through the process_test helpers, and checks what a
// caller sees: exit status, standard output and standard error. Most tests walk a table whose
// argument strings are appended to the program's path as they stand, so quotes inside an entry are
// for the shell. The expected statuses are 0 for help, 1 for a run that fails and 2 for a wrong
// call. No state passes from one test to the next.
const std::string kCli = VESMORA_CLI;

TEST(VesmoraCli, PrintsTheWindowsLinesAndLogLineInUtf8) {
  struct Case {
    const char* arguments;
    const char* out;
  };
  // The empty word is the first result, so each listing opens with a bare newline. Letters are
  // counted, not UTF-8 bytes: the six bytes of ääÄ are three letters, which give 1 + 2 + 3 + 3 = 9
  // words of length 0 to 3.
  const Case cases[] = {
      {"abc", "\na\nab\nabc\nac\nacb\nb\nba\nbac\nbc\nbca\nc\nca\ncab\ncb\ncba\n"},
      {"''", "\n"},
      {"'\xC3\xA4'A",
       "\nA\n\xC3\xA4\nA\xC3\xA4\n\xC3\xA4"
       "A\n"},                 // äA
      {"-- --", "\n-\n--\n"},  // a word that looks like an option
      {"--count abc", "abc: 16\n"},
      {"--count ''", ": 1\n"},
      {"--count '\xC3\xA4\xC3\xA4\xC3\x84'", "\xC3\xA4\xC3\xA4\xC3\x84: 9\n"},  // ääÄ
      // The count needs no listing: far beyond what memory could list.
      {"--count abcdefghijklmn", "abcdefghijklmn: 236975164805\n"},
  };
  for (const Case& c : cases) process_test::ExpectOutput(kCli, c.arguments, c.out);
}

TEST(VesmoraCli, ErrorsGoToStandardErrorWithTheWindowsTexts) {
  struct Case {
    const char* arguments;
    const char* err;
    // Entries that give two values keep false and run without a limit.
    bool address_space_of_1_gib = false;
  };
  // Positions in the messages count from 1. In the Latin-1 entry the four letters before it put
  // \xDF at byte 5; it opens a two-byte sequence, and the "e" after it cannot continue one.
  const Case cases[] = {
      {"'x\xC5\x81'",
       "vesmora-cli: The character \"\xC5\x81\" (U+0141) at position 2 cannot be represented "
       "in Windows-1252\n"},
      {"abcdefghijklmn", "vesmora-cli: Zu wenig Arbeitsspeicher\n"},
      // Eleven letters fit a machine but not an address space of 1 GiB.
      {"abcdefghijk", "vesmora-cli: Zu wenig Arbeitsspeicher\n", true},
      {"'Stra\xDF"
       "e'",
       "vesmora-cli: Malformed UTF-8 at byte 5\n"},  // Latin-1 ß
      {"--count abcdefghijklmnopqrstu",
       "vesmora-cli: The count exceeds the 64-bit range (more than 18446744073709551615)\n"},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
    if (c.address_space_of_1_gib) continue;  // the sanitizer maps terabytes of shadow memory
#endif
    // The shell takes the limit in KiB, so 1048576 is 1 GiB; exec then puts the program in the
    // shell's place, under that limit.
    const std::string limit = c.address_space_of_1_gib ? "ulimit -v 1048576; exec " : "";
    const ProcessResult run = RunCommand(limit + kCli + " " + c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments;
    // A failed run must leave nothing on standard output, not even the first lines of a listing.
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
  }
}

TEST(VesmoraCli, HelpExplains) {
  const ProcessResult help = RunCommand(kCli + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: vesmora-cli [--count] [--] WORD"), std::string::npos);
  EXPECT_EQ(RunCommand(kCli + " abc -h").out, help.out) << "an option anywhere";
}

TEST(VesmoraCli, AWrongCallSaysWhatIsWrongAndPointsToTheHelp) {
  struct Case {
    const char* arguments;
    const char* what;
  };
  // The first entry passes no argument at all, unlike the quoted empty word '' above, which is a
  // valid WORD.
  const Case cases[] = {
      {"", "missing WORD"},
      {"--count", "missing WORD"},
      {"a b", "extra argument 'b'"},
      {"--count a b", "extra argument 'b'"},
      {"--frobnicate x", "unknown option '--frobnicate'"},
      {"-v", "unknown option '-v'"},
      {"abc -c", "unknown option '-c'"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunCommand(kCli + " " + c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(run.err, "vesmora-cli: " + std::string(c.what) + "\nTry 'vesmora-cli --help'.\n")
        << c.arguments;
  }
}

TEST(VesmoraCli, EveryRunReportsAnOutputThatCannotBeWritten) {
  for (const char* arguments : {"abc", "--count abc", "--help"}) {
    process_test::ExpectBrokenOutputReported(kCli + " " + arguments,
                                             "vesmora-cli: writing the output failed\n");
  }
}

TEST(VesmoraProgram, WithoutADisplayItSaysHowToStartInsteadOfAborting) {
  // Removing all three variables keeps the desktop or the platform plugin of whoever runs the
  // tests from letting the window open.
  const ProcessResult run = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                       std::string(VESMORA_GUI));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("vesmora: no display found"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("xvfb-run -a vesmora"), std::string::npos) << run.err;
}

TEST(VesmoraPrograms, AnswerHelpAndVersionWithoutADisplay) {
  process_test::ExpectHelpAndVersion(VESMORA_GUI, KV_VERSION);
  process_test::ExpectHelpAndVersion(kCli, KV_VERSION);
}

TEST(VesmoraProgram, ADisplayThatCannotBeOpenedIsNamedInsteadOfAborting) {
  process_test::ExpectUnreachableDisplayReported(VESMORA_GUI);
}

}  // namespace
