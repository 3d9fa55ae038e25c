// vesmora-cli: the arrangement lister without a window, for scripts and benchmarks.
// Words are given in UTF-8 and converted to Windows-1252 like typed words; results are
// printed in UTF-8.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/utf8_lines.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "vesmora/arrangements.h"

namespace {

const char kUsage[] =
    "Usage: vesmora-cli [--count] [--] WORD\n"
    "\n"
    "Lists every distinct word that can be formed from the letters of WORD, each letter\n"
    "used at most as often as it occurs, one per line in the window's order (the empty\n"
    "word first, as an empty line).\n"
    "\n"
    "Options:\n"
    "  --count           print only the log line, WORD: NUMBER; the number comes from the\n"
    "                    letter counts without listing, so it also answers for words whose\n"
    "                    list would not fit in memory\n"
    "  --help            this text\n"
    "  --version         the program's name and version\n"
    "\n"
    "WORD is UTF-8 text; every character must exist in Windows-1252.\n"
    "Errors go to standard error, and the exit status is 1 (2 for a wrong call).\n";

// Every run ends here: what it wrote must have reached standard output.
int Finish(bool written) {
  if (written && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fputs("vesmora-cli: writing the output failed\n", stderr);
  return 1;
}

int WrongCall(const std::string& what) {
  std::fprintf(stderr, "vesmora-cli: %s\nTry 'vesmora-cli --help'.\n", what.c_str());
  return 2;
}

bool Write(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int Run(bool count_only, const std::string& word_utf8) {
  const std::string word = platform::Utf8ToCp1252(word_utf8);
  if (count_only) {
    return Finish(
        Write(platform::Cp1252ToUtf8(ArrangementLogLine(word, CountArrangements(word))) + "\n"));
  }
  return Finish(cli::WriteUtf8Lines(
      stdout, ListArrangements(word, platform::AvailableMemory(), platform::UserSortLocale())));
}

}  // namespace

int main(int argc, char** argv) {
  platform::UseUtf8CommandLine(argc, argv);
  // Options may stand anywhere before "--"; everything after it is the word.
  std::vector<std::string> words;
  bool count_only = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      words.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--help" || argument == "-h") {
      return Finish(std::fputs(kUsage, stdout) >= 0);
    } else if (argument == "--version") {
      return Finish(std::printf("vesmora-cli %s\n", KV_VERSION) >= 0);
    } else if (argument == "--count") {
      count_only = true;
    } else {
      return WrongCall("unknown option '" + argument + "'");
    }
  }
  if (words.empty()) return WrongCall("missing WORD");
  if (words.size() > 1) return WrongCall("extra argument '" + words[1] + "'");
  try {
    return Run(count_only, words[0]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vesmora-cli: %s\n", platform::ExceptionText(error).c_str());
    return 1;
  }
}
