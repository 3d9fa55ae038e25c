// kalvor-cli: the subsequence counter's computations without a window, for scripts and
// benchmarks. Words are given in UTF-8 and converted to Windows-1252 like typed words.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/utf8_lines.h"
#include "kalvor/count_subsequences.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/subsequence_listing.h"
#include "kalvor/word_file.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/file_read.h"
#include "platform/memory.h"
#include "platform/string_list.h"

namespace {

const char kUsage[] =
    "Usage: kalvor-cli COMMAND [OPTIONS] [--] ARGUMENT\n"
    "\n"
    "Counts the distinct subsequences of a word (the empty one included).\n"
    "\n"
    "Commands:\n"
    "  count WORD        the count in signed 64 bits; refused when it does not fit\n"
    "  create [--list] WORD\n"
    "                    the distinct subsequences by length, as the window's histogram\n"
    "                    shows them; --list first prints every subsequence (one per\n"
    "                    subset of positions, sorted in the user's locale)\n"
    "  count-vl WORD     the exact count\n"
    "  count-file FILE   the exact count of a word file: capital letters A-Z, Ä, Ö, Ü, ß\n"
    "                    in Windows-1252, split into lines by line feeds\n"
    "                    (which are not counted); any other byte is refused by position;\n"
    "                    FILE - reads standard input\n"
    "  --help            this text\n"
    "  --version         the program's name and version\n"
    "  --                ends the options: what follows is the ARGUMENT even when it\n"
    "                    starts with -\n"
    "\n"
    "WORD is UTF-8 text; every character must exist in Windows-1252.\n"
    "On a terminal, exact counts of long words show their progress on standard error.\n"
    "Errors go to standard error, and the exit status is 1 (2 for a wrong call).\n";

// Every command ends here: what it wrote must have reached standard output.
int Finish(bool written) {
  if (written && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fputs("kalvor-cli: writing the output failed\n", stderr);
  return 1;
}

// Messages can hold any byte, a NUL from a word file included.
int Fail(const std::string& message) {
  const std::string line = "kalvor-cli: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

int WrongCall(const std::string& what) {
  Fail(what);
  std::fputs("Try 'kalvor-cli --help'.\n", stderr);
  return 2;
}

int Create(bool list, const std::string& word_utf8) {
  const std::string word = platform::Utf8ToCp1252(word_utf8);
  TSubsequenceListing listing =
      ListSubsequences(word, platform::AvailableMemory(), platform::UserSortLocale());
  bool written = !list || cli::WriteUtf8Lines(stdout, listing.list);
  listing.list.Clear();
  platform::TStringList histogram;
  for (const std::string& line : HistogramLines(listing)) histogram.Add(line);
  return Finish(written && cli::WriteUtf8Lines(stdout, histogram));
}

// Progress of a long count on standard error, when a person is watching it there.
class TerminalProgress {
 public:
  TerminalProgress() : on_(isatty(STDERR_FILENO) == 1) {}
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;
  ~TerminalProgress() {
    if (shown_) std::fputs("\r\x1b[K", stderr);  // the line goes once the count is done
  }

  TCountProgress Callbacks() {
    if (!on_) return {};
    return {[this](std::int64_t max) { max_ = max; },
            [this](std::int64_t position) {
              const int percent = static_cast<int>(position * 100 / max_);
              if (percent == percent_) return;
              percent_ = percent;
              shown_ = true;
              std::fprintf(stderr, "\rcounting: %lld of %lld letters (%d%%)",
                           static_cast<long long>(position), static_cast<long long>(max_), percent);
              std::fflush(stderr);
            }};
  }

 private:
  bool on_;
  bool shown_ = false;
  std::int64_t max_ = 1;
  int percent_ = -1;
};

int CountExact(const std::string& word) {
  std::string text;
  {
    TerminalProgress progress;
    text = BigToStr(CountSubsequencesBig(word, progress.Callbacks()));
  }
  text.push_back('\n');
  return Finish(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
}

// The file name is passed to the system as given; only the contents are Windows-1252.
// "-" is standard input. Whatever stops the file being read or counted names it.
int CountFile(const std::string& name) {
  std::string text;
  try {
    text =
        name == "-" ? platform::ReadWholeDescriptor(STDIN_FILENO) : platform::ReadWholeFile(name);
  } catch (const std::exception& error) {
    return Fail(name + ": " + platform::ExceptionText(error));
  }
  if (const std::optional<std::string> refusal = CleanWordFile(text)) {
    return Fail(name + ": " + platform::Cp1252ToUtf8(*refusal));
  }
  return CountExact(text);
}

int Count(const std::string& word) {
  const std::string line = std::to_string(CountSubsequences(word)) + "\n";
  return Finish(std::fwrite(line.data(), 1, line.size(), stdout) == line.size());
}

int Run(const std::string& command, bool list, const std::string& argument) {
  if (command == "create") return Create(list, argument);
  if (command == "count-file") return CountFile(argument);
  const std::string word = platform::Utf8ToCp1252(argument);
  return command == "count" ? Count(word) : CountExact(word);
}

}  // namespace

int main(int argc, char** argv) {
  platform::UseUtf8CommandLine(argc, argv);
  // Options may stand anywhere before "--"; everything after it is an argument.
  std::vector<std::string> arguments;
  bool list = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      arguments.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--help" || argument == "-h") {
      return Finish(std::fputs(kUsage, stdout) >= 0);
    } else if (argument == "--version") {
      return Finish(std::printf("kalvor-cli %s\n", KV_VERSION) >= 0);
    } else if (argument == "--list") {
      list = true;
    } else {
      return WrongCall("unknown option '" + argument + "'");
    }
  }
  if (arguments.empty()) return WrongCall("missing command");
  const std::string& command = arguments[0];
  if (command != "count" && command != "create" && command != "count-vl" &&
      command != "count-file") {
    return WrongCall("unknown command '" + command + "'");
  }
  if (list && command != "create") return WrongCall(command + ": unknown option '--list'");
  if (arguments.size() < 2) {
    return WrongCall(command + ": missing " + (command == "count-file" ? "FILE" : "WORD"));
  }
  if (arguments.size() > 2) return WrongCall(command + ": extra argument '" + arguments[2] + "'");
  try {
    return Run(command, list, arguments[1]);
  } catch (const std::exception& error) {
    return Fail(platform::ExceptionText(error));
  }
}
