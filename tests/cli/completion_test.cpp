// The bash completion of both command-line programs, loaded into a real bash as
// bash-completion loads it, and asked as bash asks it at a TAB.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/process_support.h"
#include "tests/temp_folder.h"

namespace {

using process_test::ProcessResult;
using process_test::RunCommand;

const std::string kCompletions = KV_SOURCE_DIR "/data/completion/";

class Completion : public temp_folder::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(std::filesystem::create_directory(Folder() + "/files"));
  }

  // What the completion of `program` offers for the command line `words` (the last
  // one being completed), in the folder files/ of the test's folder: one per line, in
  // byte order (bash sorts them itself before it shows them).
  std::string Complete(const std::string& program, const std::vector<std::string>& words) {
    std::string script = "source '" + kCompletions + program + "' || exit 3\ncd '" + Folder() +
                         "/files' || exit 3\nCOMP_WORDS=(";
    for (const std::string& word : words) script += " '" + word + "'";
    script += " )\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n";
    // The function complete registered for the program, as bash would call it.
    script +=
        "function=$(complete -p " + program + " | sed -n 's/^complete -F \\([^ ]*\\) .*/\\1/p')\n";
    script += "[ -n \"$function\" ] || exit 4\n\"$function\"\n";
    script += "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
    const ProcessResult run = RunCommand("bash " + Write("complete.sh", script));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  }
};

TEST_F(Completion, BothProgramsRegisterTheirCompletionWhenItIsSourced) {
  for (const std::string program : {"kalvor-cli", "vesmora-cli"}) {
    const ProcessResult run = RunCommand("bash -c 'source " + kCompletions + program +
                                         " && complete -p " + program + "'");
    EXPECT_EQ(run.status, 0) << program << run.err;
    EXPECT_EQ(run.out,
              "complete -F _" +
                  std::string(program == std::string("kalvor-cli") ? "kalvor_cli" : "vesmora_cli") +
                  " " + program + "\n");
  }
}

TEST_F(Completion, KalvorCliCompletesCommandsTheirOptionsAndFiles) {
  Write("files/word.txt", "ABCD\n");
  Write("files/with space.txt", "");
  struct Case {
    std::vector<std::string> words;
    const char* offered;
  };
  const Case cases[] = {
      {{"kalvor-cli", ""}, "count\ncount-file\ncount-vl\ncreate\n"},
      {{"kalvor-cli", "count-"}, "count-file\ncount-vl\n"},
      {{"kalvor-cli", "cr"}, "create\n"},
      {{"kalvor-cli", "create", "--"}, "--\n--from\n--help\n--list\n--version\n"},
      {{"kalvor-cli", "count", "--"}, "--\n--from\n--help\n--version\n"},
      {{"kalvor-cli", "count-file", "-"}, "--\n--help\n--version\n-V\n-h\n"},
      {{"kalvor-cli", "count-file", "w"}, "with space.txt\nword.txt\n"},
      {{"kalvor-cli", "count", "--from", "wo"}, "word.txt\n"},
      {{"kalvor-cli", "--from", "=", "wo"}, "word.txt\n"},
      {{"kalvor-cli", "--from", "word.txt", "count-v"}, "count-vl\n"},  // --from's value
      {{"kalvor-cli", "count", "abc"}, "\n"},                           // a WORD: nothing
      {{"kalvor-cli", "--", "count", "--"}, "\n"},  // after "--" nothing is an option
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    EXPECT_EQ(Complete("kalvor-cli", c.words), c.offered) << line;
  }
}

TEST_F(Completion, VesmoraCliCompletesItsOptionsAndFilesAfterFrom) {
  Write("files/word.txt", "abc\n");
  struct Case {
    std::vector<std::string> words;
    const char* offered;
  };
  const Case cases[] = {
      {{"vesmora-cli", "--c"}, "--count\n"},
      {{"vesmora-cli", "-"}, "--\n--count\n--from\n--help\n--version\n-V\n-h\n"},
      {{"vesmora-cli", "--count", "--from", ""}, "word.txt\n"},
      {{"vesmora-cli", "--from", "=", ""}, "word.txt\n"},
      {{"vesmora-cli", "--", "-"}, "\n"},
      {{"vesmora-cli", "ab"}, "\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    EXPECT_EQ(Complete("vesmora-cli", c.words), c.offered) << line;
  }
}

}  // namespace
