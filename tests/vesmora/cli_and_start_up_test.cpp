// The programs as processes: vesmora-cli's listing and log line, its errors and exit
// status, and the window program's refusal to start without a display.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/code_page.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "tests/process_support.h"
#include "vesmora/arrangements.h"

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

// Long lists, which the walk writes as it goes where their letters allow (into a pipe by
// reference on several CPUs, otherwise written), and otherwise sorted first: the same
// lines as the list, into a pipe and into a file, on all CPUs and on one.
TEST(VesmoraCli, PrintsLongListsAsTheListWhereverTheOutputGoes) {
  struct Case {
    const char* locale;
    const char* word;  // Windows-1252
  };
  const Case cases[] = {
      {"C", "aabbccdef"},
      {"sv_SE.UTF-8", "abcde\xE5\xE4\xF6"},  // å, ä, ö: walked in order, and converted
      {"C", "abcdefe\xE9"},                  // sorted
      {"cs_CZ.UTF-8", "chabdefg"},           // the check beside the walk fails: sorted
  };
  // A file of its own: a fixed name was shared with runs of other builds side by side,
  // whose lists came into it.
  char file[] = "/tmp/vesmora_cli_out.XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const Case& c : cases) {
    const std::string icu_locale = std::string(c.locale) == "C" ? "root" : c.locale;
    std::string expected;
    const platform::TStringList list = ListArrangements(c.word, platform::AvailableMemory(),
                                                        icu_locale.substr(0, icu_locale.find('.')));
    for (std::size_t i = 0; i < list.Count(); ++i) {
      expected += platform::Cp1252ToUtf8(std::string(list[i])) + "\n";
    }
    for (const char* cpus : {"", "taskset -c 0 "}) {
      const std::string command = "LC_ALL= LANG=" + std::string(c.locale) + " " + cpus + kCli +
                                  " '" + platform::Cp1252ToUtf8(c.word) + "'";
      const std::string name = std::string(c.locale) + " " + c.word + (*cpus ? ", one CPU" : "");
      const ProcessResult piped = RunCommand(command);
      EXPECT_EQ(piped.status, 0) << name;
      EXPECT_EQ(piped.err, "") << name;
      EXPECT_TRUE(piped.out == expected) << name << ", into a pipe: " << piped.out.size()
                                         << " bytes, " << expected.size() << " expected";
      const ProcessResult filed = RunCommand(command + " > " + file);
      EXPECT_EQ(filed.status, 0) << name;
      std::ifstream in(file, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(in)), {});
      EXPECT_TRUE(written == expected) << name << ", into a file: " << written.size() << " bytes, "
                                       << expected.size() << " expected";
    }
  }
  std::remove(file);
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
  // A long list goes out while it is walked, by reference where it goes into a pipe.
  for (const char* arguments : {"abc", "--count abc", "--help", "aabbccdef"}) {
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
