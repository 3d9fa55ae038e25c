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
  const Case cases[] = {{"count abcd", "16\n"},
                        {"count ''", "1\n"},
                        {"count aab", "6\n"},
                        {"count '\xC3\xA4\xC3\xA4\xC3\x84'", "6\n"}};  // ääÄ, UTF-8
  for (const Case& c : cases) {
    const ProcessResult run = RunCommand(kCli + " " + c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments;
    EXPECT_EQ(run.out, c.out) << c.arguments;
    EXPECT_EQ(run.err, "") << c.arguments;
  }
}

TEST(KalvorCli, ErrorsGoToStandardErrorWithTheWindowsTexts) {
  const ProcessResult overflow =
      RunCommand(kCli + " count " +
                 std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-"));
  EXPECT_EQ(overflow.status, 1);
  EXPECT_EQ(overflow.out, "");
  EXPECT_EQ(overflow.err,
            "kalvor-cli: The count exceeds the 64-bit range (more than 9223372036854775807); "
            "\"count VL\" gives the exact count\n");

  const ProcessResult refused = RunCommand(kCli + " count 'x\xC5\x81'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "kalvor-cli: The character \"\xC5\x81\" (U+0141) at position 2 cannot be "
            "represented in Windows-1252\n");
}

TEST(KalvorCli, HelpExplainsAndAWrongCallFails) {
  const ProcessResult help = RunCommand(kCli + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: kalvor-cli"), std::string::npos);
  EXPECT_NE(help.out.find("count WORD"), std::string::npos);

  const ProcessResult wrong = RunCommand(kCli + " frobnicate x");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("unknown command \"frobnicate\""), std::string::npos);
  EXPECT_EQ(RunCommand(kCli).status, 2);
}

TEST(KalvorProgram, WithoutADisplayItSaysHowToStartInsteadOfAborting) {
  const ProcessResult run =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(KALVOR_GUI));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kalvor: no display found"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("xvfb-run -a kalvor"), std::string::npos) << run.err;
}

}  // namespace
