// kalvor-cli create: the histogram lines of the window, and with --list every subsequence
// first, in UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "tests/process_support.h"

namespace {

using process_test::ProcessResult;
using process_test::RunCommand;

const std::string kCli = KALVOR_CLI;

TEST(KalvorCliCreate, PrintsTheHistogramAndWithListTheSortedSubsequencesFirst) {
  struct Case {
    const char* arguments;
    const char* out;
  };
  const Case cases[] = {
      {"create abcd",
       "L\xC3\xA4nge 0:  1\nL\xC3\xA4nge 1:  4\nL\xC3\xA4nge 2:  6\nL\xC3\xA4nge 3:  4\n"
       "L\xC3\xA4nge 4:  1\nL\xC3\xA4nge gesamt: 16\n"},
      {"create ''", "L\xC3\xA4nge 0:  1\nL\xC3\xA4nge gesamt: 1\n"},
      {"create --list aAa",
       "\nA\na\na\nAa\naA\naa\naAa\n"
       "L\xC3\xA4nge 0:  1\nL\xC3\xA4nge 1:  2\nL\xC3\xA4nge 2:  3\nL\xC3\xA4nge 3:  1\n"
       "L\xC3\xA4nge gesamt: 7\n"},
      {"create --list 'b\xC3\xA4'",  // bä
       "\n\xC3\xA4\nb\nb\xC3\xA4\n"
       "L\xC3\xA4nge 0:  1\nL\xC3\xA4nge 1:  2\nL\xC3\xA4nge 2:  1\nL\xC3\xA4nge gesamt: 4\n"},
  };
  for (const Case& c : cases) process_test::ExpectOutput(kCli, c.arguments, c.out);
}

TEST(KalvorCliCreate, Refusals) {
  const ProcessResult long_word = RunCommand(kCli + " create abcdefghijklmnopqrstuvwxyzABCDEF");
  EXPECT_EQ(long_word.status, 1);
  EXPECT_EQ(long_word.out, "");
  EXPECT_EQ(long_word.err,
            "kalvor-cli: Division durch Null (create lists words of at most 31 letters; this one "
            "has 32)\n");

  const ProcessResult outside = RunCommand(kCli + " create 'a\xC5\x81'");
  EXPECT_EQ(outside.status, 1);
  EXPECT_EQ(outside.err,
            "kalvor-cli: The character \"\xC5\x81\" (U+0141) at position 2 cannot be represented "
            "in Windows-1252\n");
}

TEST(KalvorCliCreate, AnAddressSpaceLimitIsRefusedBeforeTheListingStarts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
#endif
  // 25 letters need about 1.9 GiB; the limit leaves 1 GiB (24 letters would fit).
  const ProcessResult run =
      RunCommand("ulimit -v 1048576; exec " + kCli + " create abcdefghijklmnopqrstuvwxy");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kalvor-cli: Zu wenig Arbeitsspeicher\n");
}

}  // namespace
