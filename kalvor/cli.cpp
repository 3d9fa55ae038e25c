// kalvor-cli: the subsequence counter's computations without a window, for scripts and
// benchmarks. Words are given in UTF-8 and converted to Windows-1252 like typed words.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
  ~TerminalProgress() { Clear(); }

  // The line goes once the count is done.
  void Clear() {
    if (shown_) std::fputs("\r\x1b[K", stderr);
    shown_ = false;
  }

  TCountProgress Callbacks() {
    if (!on_) return {};
    return {[this](std::int64_t max) { max_ = max; },
            [this](std::int64_t position) { Show("counting", position, max_, "letters"); }};
  }

  // The word file's bytes as they are read; `size` 0 when the file has no true size.
  std::function<void(std::uint64_t, std::uint64_t)> Reading() {
    if (!on_) return {};
    return [this](std::uint64_t read, std::uint64_t size) {
      if (size > 0) {
        Show("reading", static_cast<std::int64_t>(read), static_cast<std::int64_t>(size), "bytes");
      } else if (read >> 26 != shown_read_ >> 26) {  // every 64 MiB
        shown_read_ = read;
        std::fprintf(stderr, "\rreading: %llu bytes", static_cast<unsigned long long>(read));
        std::fflush(stderr);
        shown_ = true;
      }
    };
  }

 private:
  void Show(const char* what, std::int64_t position, std::int64_t max, const char* unit) {
    const int percent = static_cast<int>(position * 100 / std::max<std::int64_t>(max, 1));
    if (percent == percent_ && what == what_) return;
    percent_ = percent;
    what_ = what;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %lld of %lld %s (%d%%)\x1b[K", what,
                 static_cast<long long>(position), static_cast<long long>(max), unit, percent);
    std::fflush(stderr);
  }

  bool on_;
  bool shown_ = false;
  std::int64_t max_ = 1;
  int percent_ = -1;
  const char* what_ = nullptr;
  std::uint64_t shown_read_ = 0;
};

// The decimal is written from the count's limbs in pieces of about a megabyte: a count of
// hundreds of millions of digits is never held as text whole.
int WriteCount(const BigNumber& count) {
  const bool written = BigToStrInPieces(count, std::size_t{1} << 17, [](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
  });
  return kProgram.Finish(written && std::fputc('\n', stdout) != EOF);
}

int CountExact(const std::string& word) {
  BigNumber count;
  {
    TerminalProgress progress;
    count = CountSubsequencesBig(word, progress.Callbacks());
  }
  return WriteCount(count);
}

// The file name is passed to the system as given; only the contents are Windows-1252.
// "-" is standard input. The file is read, checked and cleaned in blocks, so the word is
// the only copy held; whatever stops the file being read or counted names it.
int CountFile(const std::string& name) {
  TWordFileScan scan;
  TerminalProgress progress;
  try {
    ReadWordFile(name, scan, {progress.Reading()});
  } catch (const std::exception& error) {
    progress.Clear();
    return kProgram.Fail(name + ": " + platform::ExceptionText(error));
  }
  if (const std::optional<std::string> refusal = scan.Refusal()) {
    progress.Clear();
    return kProgram.Fail(name + ": " + platform::Cp1252ToUtf8(*refusal));
  }
  // The word's gigabyte goes back once the count has read it, before its largest products.
  const BigNumber count = CountSubsequencesBigReleasing(scan.Word(), progress.Callbacks());
  progress.Clear();
  return WriteCount(count);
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
