// The programs as processes: kalvor-cli's output, errors and exit status, and the
// window program's refusal to start without a display.

#include <gtest/gtest.h>

#include <string>

#include "tests/process_support.h"

namespace {

using process_test::ProcessResult;
using process_test::RunCommand;

const std::string kCli = KALVOR_CLI;

TEST(KalvorCli, CountPrintsTheSameDecimalAsTheWindow) {
  struct Case {
    const char* arguments;
    const char* out;
  };
  // The quoted '' arrives as an empty word, whose one subsequence is the empty one. For aab the
  // count runs 1, 2, 2·2−1 = 3, 6. The word ääÄ has the same pattern and gives 6 only if each
  // two-byte letter counts as one and case is kept apart.
  const Case cases[] = {{"count abcd", "16\n"},
                        {"count ''", "1\n"},
                        {"count aab", "6\n"},
                        {"count '\xC3\xA4\xC3\xA4\xC3\x84'", "6\n"}};  // ääÄ, UTF-8
  for (const Case& c : cases) process_test::ExpectOutput(kCli, c.arguments, c.out);
}

TEST(KalvorCli, ErrorsGoToStandardErrorWithTheWindowsTexts) {
  // 26 + 26 + 10 + 2 = 64 different characters have 2^64 subsequences, beyond the signed limit of
  // 2^63 − 1.
  const ProcessResult overflow =
      RunCommand(kCli + " count " +
                 std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-"));
  EXPECT_EQ(overflow.status, 1);
  EXPECT_EQ(overflow.out, "");
  EXPECT_EQ(overflow.err,
            "kalvor-cli: The count exceeds the 64-bit range (more than 9223372036854775807); "
            "\"count-vl\" gives the exact count\n");

  // The position counts characters from 1: x is the first, and the bytes C5 81 together are the
  // second.
  const ProcessResult refused = RunCommand(kCli + " count 'x\xC5\x81'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "kalvor-cli: The character \"\xC5\x81\" (U+0141) at position 2 cannot be "
            "represented in Windows-1252\n");

  // Latin-1 bytes where UTF-8 is expected: "Straße" with ß as the one byte 0xDF.
  const ProcessResult latin1 = RunCommand(kCli +
                                          " count-vl 'Stra\xDF"
                                          "e'");
  // The literal above is split because e is a hex digit and would be read as part of the escape
  // \xDF. S, t, r and a are bytes 1 to 4, so the fault is at byte 5.
  EXPECT_EQ(latin1.status, 1);
  EXPECT_EQ(latin1.err, "kalvor-cli: Malformed UTF-8 at byte 5\n");
}

TEST(KalvorCli, HelpExplains) {
  const ProcessResult help = RunCommand(kCli + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: kalvor-cli"), std::string::npos);
  EXPECT_NE(help.out.find("count WORD"), std::string::npos);
  EXPECT_EQ(RunCommand(kCli + " count -h").out, help.out) << "an option anywhere";
}

TEST(KalvorCli, AWrongCallSaysWhatIsWrongAndPointsToTheHelp) {
  struct Case {
    const char* arguments;
    const char* what;
  };
  // An option that belongs to another command is refused in the command's name, as with count
  // --list, while one that no command has gets the general message. --lis shows that shortened
  // options are not accepted. These calls exit with 2, unlike the 1 of a word that cannot be
  // counted.
  const Case cases[] = {
      {"", "missing command"},
      {"frobnicate x", "unknown command 'frobnicate'"},
      {"-v", "unknown option '-v'"},
      {"count --bogus abc", "unknown option '--bogus'"},
      {"count -x", "unknown option '-x'"},
      {"count", "count: missing WORD"},
      {"count a b", "count: extra argument 'b'"},
      {"count --list abc", "count: unknown option '--list'"},
      {"count-file", "count-file: missing FILE"},
      {"create", "create: missing WORD"},
      {"create --lis abc", "unknown option '--lis'"},
      {"create --list", "create: missing WORD"},
      {"create a b", "create: extra argument 'b'"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunCommand(kCli + " " + c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(run.err, "kalvor-cli: " + std::string(c.what) + "\nTry 'kalvor-cli --help'.\n")
        << c.arguments;
  }
}

TEST(KalvorCli, DoubleDashEndsTheOptions) {
  struct Case {
    const char* arguments;
    const char* out;
  };
  // After the first -- a leading dash is plain text. --list runs 1, 2, 3, 6, 12, 24, 48, as only
  // the dash repeats, and --help has the same pattern. In "-- count-vl --" the second -- is itself
  // the word, with count 3. The list for -a starts with an empty line, the empty subsequence.
  const Case cases[] = {
      {"count -- --list", "48\n"},
      {"count -- -", "2\n"},
      {"count-vl -- --help", "48\n"},
      {"-- count-vl --", "3\n"},
      {"create --list -- -a",
       "\n-\n-a\na\nL\xC3\xA4nge 0:  1\nL\xC3\xA4nge 1:  2\nL\xC3\xA4nge 2:  1\n"
       "L\xC3\xA4nge gesamt: 4\n"},
  };
  for (const Case& c : cases) process_test::ExpectOutput(kCli, c.arguments, c.out);
}

TEST(KalvorCli, EveryCommandReportsAnOutputThatCannotBeWritten) {
  // The redirect gives count-file an empty standard input, so it cannot wait for a terminal.
  const char* const commands[] = {"count abcd",  "count-vl abcd",     "count-file - </dev/null",
                                  "create abcd", "create --list abc", "--help"};
  for (const char* command : commands) {
    process_test::ExpectBrokenOutputReported(kCli + " " + command,
                                             "kalvor-cli: writing the output failed\n");
  }
}

// Both programs answer --help and --version without a display; the window program
// ignores any other argument (it reads no command line).
TEST(KalvorPrograms, AnswerHelpAndVersionWithoutADisplay) {
  process_test::ExpectHelpAndVersion(KALVOR_GUI, KV_VERSION);
  process_test::ExpectHelpAndVersion(kCli, KV_VERSION);
  // QT_QPA_PLATFORM has to go as well: a value such as offscreen, inherited from the test run,
  // would let the window program start without any display.
  const std::string no_display = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  const ProcessResult ignored = RunCommand(no_display + std::string(KALVOR_GUI) + " abc --help");
  EXPECT_EQ(ignored.status, 0);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(ignored.out.rfind("Usage: kalvor ", 0), 0u);
  // Any other argument changes nothing: without a display it still says how to start.
  const ProcessResult other = RunCommand(no_display + std::string(KALVOR_GUI) + " abc -x");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("kalvor: no display found"), std::string::npos) << other.err;
}

TEST(KalvorProgram, WithoutADisplayItSaysHowToStartInsteadOfAborting) {
  const ProcessResult run =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(KALVOR_GUI));
  // Left to itself Qt aborts the process when no platform plugin can start; status 1 shows an
  // orderly exit instead.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kalvor: no display found"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("xvfb-run -a kalvor"), std::string::npos) << run.err;
}

TEST(KalvorProgram, ADisplayThatCannotBeOpenedIsNamedInsteadOfAborting) {
  process_test::ExpectUnreachableDisplayReported(KALVOR_GUI);
}

}  // namespace
