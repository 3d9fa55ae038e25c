// The short forms of both command-line programs' informational options.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/process_support.h"

namespace {

using process_test::ProcessResult;
using process_test::RunCommand;

TEST(ShortOptions, VIsVersionAndHIsHelpAnywhereBeforeTheDoubleDash) {
  for (const std::string program : {KALVOR_CLI, VESMORA_CLI}) {
    const std::string name = program.substr(program.rfind('/') + 1);
    for (const auto& [short_form, long_form] : {std::pair{"-V", "--version"}, {"-h", "--help"}}) {
      // The long form run by itself sets the expected text, so the loop below shows that both
      // forms agree, not what they print.
      const ProcessResult expected = RunCommand(program + " " + long_form);
      ASSERT_EQ(expected.status, 0) << name << " " << long_form;
      // The second call puts a word first; the option must still win, and the word must leave no
      // trace in the output.
      for (const std::string& arguments :
           {std::string(short_form), "abc " + std::string(short_form)}) {
        process_test::ExpectOutput(program, arguments, expected.out);
      }
    }
    // Pins the version text itself, which the comparison above leaves open.
    EXPECT_EQ(RunCommand(program + " -V").out, name + " " + KV_VERSION + "\n");
  }
}

}  // namespace
