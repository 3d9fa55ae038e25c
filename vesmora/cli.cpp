// vesmora-cli: the arrangement lister without a window, for scripts and benchmarks.
// Words are given in UTF-8 and converted to Windows-1252 like typed words; results are
// printed in UTF-8.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/program.h"
#include "cli/utf8_lines.h"
#include "cli/word_source.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "platform/threads.h"
#include "vesmora/arrangements.h"

namespace {

const char kUsage[] =
    "Usage: vesmora-cli [--count] [--] WORD\n"
    "   or: vesmora-cli [--count] --from FILE\n"
    "\n"
    "Lists every distinct word that can be formed from the letters of WORD, each letter\n"
    "used at most as often as it occurs, one per line in the window's order (the empty\n"
    "word first, as an empty line).\n"
    "\n"
    "Options:\n"
    "  --count           print only the log line, WORD: NUMBER; the number comes from the\n"
    "                    letter counts without listing, so it also answers for words whose\n"
    "                    list would not fit in memory\n"
    "  --from FILE       the word is the text of FILE in place of WORD (read as WORD\n"
    "                    is, without a line feed or carriage return and line feed at\n"
    "                    its end); --from - reads standard input\n"
    "  -h, --help        this text\n"
    "  -V, --version     the program's name and version\n"
    "\n"
    "WORD is UTF-8 text; every character must exist in Windows-1252.\n"
    "Errors go to standard error, and the exit status is 1 (2 for a wrong call).\n"
    "Control characters in messages are shown escaped as in C (\\r, \\x1b, \\0; a\n"
    "backslash as \\\\), so that a file's bytes never reach the terminal raw.\n";

const cli::TProgram kProgram("vesmora-cli", KV_VERSION, kUsage);

bool Write(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// `word`: in Windows-1252.
int Run(bool count_only, const std::string& word) {
  if (count_only) {
    const std::uint64_t count = CountArrangements(word);
    // The log line repeats the word, which --from can make of any length, and its UTF-8
    // takes up to three bytes a letter.
    platform::RequireMemory(4 * (std::uint64_t{word.size()} + 32));
    return kProgram.Finish(Write(platform::Cp1252ToUtf8(ArrangementLogLine(word, count))) &&
                           Write("\n"));
  }
  // The output runs beside the walk, each piece written once it and all before it are
  // walked: its memory and its threads' are set aside from what the list may take.
  const ArrangementTotals totals = MeasureArrangements(word);
  const std::uint64_t output = totals.fits ? cli::Utf8LinesMemory(totals.count, totals.characters) +
                                                 platform::ThreadReserve()
                                           : 0;
  const std::size_t available = platform::AvailableMemory();
  platform::TStringList results;
  cli::TLinesSoFar so_far;
  bool written = false;
  std::exception_ptr failed;
  const auto write = [&] {
    try {
      written = cli::WriteUtf8Lines(stdout, so_far);
    } catch (...) {
      failed = std::current_exception();
    }
  };
  // On one CPU the output would only take turns with the walk.
  std::optional<std::thread> writer =
      platform::UsableCpus() > 1 ? platform::TryStartThread(write) : std::nullopt;
  try {
    ListArrangements(word, output < available ? available - output : 0, platform::UserSortLocale(),
                     results, [&](const platform::TStringList& list, std::size_t entries) {
                       so_far.Ready(list, entries);
                     });
  } catch (...) {
    so_far.Abandon();
    if (writer) writer->join();
    throw;
  }
  // Where no thread started, the list is complete before it is written.
  if (writer) {
    writer->join();
  } else {
    write();
  }
  if (failed) std::rethrow_exception(failed);
  results.Clear();
  return kProgram.Finish(written);
}

}  // namespace

int main(int argc, char** argv) {
  platform::UseUtf8CommandLine(argc, argv);
  const cli::TCall call = kProgram.Read(argc, argv, {{"--count"}, {"--from", "FILE"}});
  if (call.status) return *call.status;
  const std::optional<std::string> from = call.Value("--from");
  if (call.arguments.empty() && !from) return kProgram.WrongCall("missing WORD");
  // The word comes from --from or from the one argument.
  const std::size_t count = from ? 0 : 1;
  if (call.arguments.size() > count) {
    return kProgram.WrongCall("extra argument '" + call.arguments[count] + "'");
  }
  return kProgram.Run([&] {
    return Run(call.Has("--count"),
               from ? cli::ReadWordFrom(*from) : platform::Utf8ToCp1252(call.arguments[0]));
  });
}
