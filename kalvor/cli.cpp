// kalvor-cli: the subsequence counter's computations without a window, for scripts and
// benchmarks. Words are given in UTF-8 and converted to Windows-1252 like typed words.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "kalvor/big_number.h"
#include "kalvor/count_subsequences.h"
#include "kalvor/count_subsequences_big.h"
#include "kalvor/subsequence_listing.h"
#include "kalvor/word_file.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_read.h"
#include "platform/memory.h"
#include "platform/string_list.h"

namespace {

const char kUsage[] =
    "Usage: kalvor-cli COMMAND [OPTIONS] ARGUMENT\n"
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
    "                    (which are not counted); any other byte is refused by position\n"
    "  --help            this text\n"
    "\n"
    "WORD is UTF-8 text; every character must exist in Windows-1252.\n"
    "On a terminal, exact counts of long words show their progress on standard error.\n"
    "Errors go to standard error, and the exit status is 1 (2 for a wrong call).\n";

int Usage(FILE* out, int status) {
  std::fputs(kUsage, out);
  return status;
}

int Create(bool list, const char* word_utf8) {
  const std::string word = platform::Utf8ToCp1252(word_utf8);
  TSubsequenceListing listing =
      ListSubsequences(word, platform::AvailableMemory(), platform::UserSortLocale());
  bool written = !list || platform::WriteUtf8Lines(stdout, listing.list);
  listing.list.Clear();
  platform::TStringList histogram;
  for (const std::string& line : HistogramLines(listing)) histogram.Add(line);
  written = written && platform::WriteUtf8Lines(stdout, histogram) && std::fflush(stdout) == 0;
  if (!written) {
    std::fprintf(stderr, "kalvor-cli: writing the output failed\n");
    return 1;
  }
  return 0;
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
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// The file name is passed to the system as given; only the contents are Windows-1252.
int CountFile(const char* name) {
  std::string text = platform::ReadWholeFile(name);
  if (const std::optional<std::string> refusal = CleanWordFile(text)) {
    std::fprintf(stderr, "kalvor-cli: %s\n", platform::Cp1252ToUtf8(*refusal).c_str());
    return 1;
  }
  return CountExact(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return Usage(stdout, 0);
  }
  const bool create = argc >= 2 && std::strcmp(argv[1], "create") == 0;
  const bool create_list = create && argc == 4 && std::strcmp(argv[2], "--list") == 0;
  // "create --list" alone lacks its word.
  const bool word_missing = create && argc == 3 && std::strcmp(argv[2], "--list") == 0;
  if ((argc != 3 && !create_list) || word_missing) return Usage(stderr, 2);
  const std::string command = argv[1];
  try {
    if (command == "create") return Create(create_list, argv[argc - 1]);
    if (command == "count-vl") return CountExact(platform::Utf8ToCp1252(argv[2]));
    if (command == "count-file") return CountFile(argv[2]);
    if (command == "count") {
      const std::string word = platform::Utf8ToCp1252(argv[2]);
      std::printf("%lld\n", static_cast<long long>(CountSubsequences(word)));
      return 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kalvor-cli: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "kalvor-cli: unknown command \"%s\"\n", command.c_str());
  return Usage(stderr, 2);
}
