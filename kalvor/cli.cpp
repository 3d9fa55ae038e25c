// kalvor-cli: the subsequence counter's computations without a window, for scripts and
// benchmarks. Words are given in UTF-8 and converted to Windows-1252 like typed words.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/program.h"
#include "cli/utf8_lines.h"
#include "cli/word_source.h"
#include "kalvor/count_subsequences.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/subsequence_listing.h"
#include "kalvor/word_file.h"
#include "perm/perm.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/string_list.h"

namespace {

const char kUsage[] =
    "Usage: kalvor-cli COMMAND [OPTIONS] [--] ARGUMENT\n"
    "   or: kalvor-cli COMMAND [OPTIONS] --from FILE\n"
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
    "  --from FILE       with count, count-vl and create: the word is the text of FILE\n"
    "                    in place of WORD (read as WORD is, without a line feed or\n"
    "                    carriage return and line feed at its end); --from - reads\n"
    "                    standard input\n"
    "  -h, --help        this text\n"
    "  -V, --version     the program's name and version\n"
    "  --                ends the options: what follows is the ARGUMENT even when it\n"
    "                    starts with -\n"
    "\n"
    "WORD is UTF-8 text; every character must exist in Windows-1252.\n"
    "On a terminal, exact counts of long words show their progress on standard error.\n"
    "Errors go to standard error, and the exit status is 1 (2 for a wrong call).\n"
    "Control characters in messages are shown escaped as in C (\\r, \\x1b, \\0; a\n"
    "backslash as \\\\), so that a file's bytes never reach the terminal raw.\n";

const cli::TProgram kProgram("kalvor-cli", KV_VERSION, kUsage);

int Create(bool list, const std::string& word) {
  // The listing refuses a longer word with the platform's division error, as the window
  // shows it; here the text also says what it means. Refused before anything is made
  // for the word, which --from can make of any length.
  if (word.size() > kMaxSubsequenceValues) {
    return kProgram.Fail(platform::EDivByZero().Message() + " (create lists words of at most " +
                         std::to_string(kMaxSubsequenceValues) + " letters; this one has " +
                         std::to_string(word.size()) + ")");
  }
  TSubsequenceListing listing =
      ListSubsequences(word, platform::AvailableMemory(), platform::UserSortLocale());
  bool written = !list || cli::WriteUtf8Lines(stdout, listing.list);
  listing.list.Clear();
  platform::TStringList histogram;
  for (const std::string& line : HistogramLines(listing)) histogram.Add(line);
  return kProgram.Finish(written && cli::WriteUtf8Lines(stdout, histogram));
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
  return kProgram.Finish(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
}

// The file name is passed to the system as given; only the contents are Windows-1252.
// "-" is standard input. Whatever stops the file being read or refuses its text names it.
int CountFile(const std::string& name) {
  std::string text = cli::ReadNamedFile(name);
  if (const std::optional<std::string> refusal = CleanWordFile(text)) {
    return kProgram.Fail(name + ": " + platform::Cp1252ToUtf8(*refusal));
  }
  return CountExact(text);
}

int Count(const std::string& word) {
  std::int64_t count;
  try {
    count = CountSubsequences(word);
  } catch (const platform::ERangeError&) {
    // The window's text names its button; here the exact count is a command.
    return kProgram.Fail(std::string(kCountBeyond64Bits) + "; \"count-vl\" gives the exact count");
  }
  const std::string line = std::to_string(count) + "\n";
  return kProgram.Finish(std::fwrite(line.data(), 1, line.size(), stdout) == line.size());
}

// `word`: the word in Windows-1252, for every command but count-file.
int Run(const std::string& command, bool list, const std::string& word) {
  if (command == "create") return Create(list, word);
  return command == "count" ? Count(word) : CountExact(word);
}

}  // namespace

int main(int argc, char** argv) {
  platform::UseUtf8CommandLine(argc, argv);
  const cli::TCall call = kProgram.Read(argc, argv, {{"--list"}, {"--from", "FILE"}});
  if (call.status) return *call.status;
  const std::vector<std::string>& arguments = call.arguments;
  if (arguments.empty()) return kProgram.WrongCall("missing command");
  const std::string& command = arguments[0];
  if (command != "count" && command != "create" && command != "count-vl" &&
      command != "count-file") {
    return kProgram.WrongCall("unknown command '" + command + "'");
  }
  const bool list = call.Has("--list");
  if (list && command != "create") {
    return kProgram.WrongCall(command + ": unknown option '--list'");
  }
  const std::optional<std::string> from = call.Value("--from");
  if (from && command == "count-file") {
    return kProgram.WrongCall(command + ": unknown option '--from'");
  }
  // The word comes from --from or from the one argument after the command.
  const std::size_t count = from ? 1 : 2;
  if (arguments.size() < count) {
    return kProgram.WrongCall(command + ": missing " + (command == "count-file" ? "FILE" : "WORD"));
  }
  if (arguments.size() > count) {
    return kProgram.WrongCall(command + ": extra argument '" + arguments[count] + "'");
  }
  return kProgram.Run([&] {
    if (command == "count-file") return CountFile(arguments[1]);
    return Run(command, list,
               from ? cli::ReadWordFrom(*from) : platform::Utf8ToCp1252(arguments[1]));
  });
}
