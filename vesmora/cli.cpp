// vesmora-cli: the arrangement lister without a window, for scripts and benchmarks.
// Words are given in UTF-8 and converted to Windows-1252 like typed words; results are
// printed in UTF-8.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/ordered_output.h"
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

// The walk's text to standard output, the output made once the walk begins.
class TextToOutput : public ArrangementText {
 public:
  explicit TextToOutput(std::function<cli::TOrderedOutput*()> make) : make_(std::move(make)) {}
  void Begin(std::size_t parts) override {
    output_ = make_();
    output_->Begin(parts);
  }
  char* Room(std::size_t part, std::size_t& bytes) override { return output_->Room(part, bytes); }
  void Filled(std::size_t part, std::size_t used, bool last) override {
    output_->Filled(part, used, last);
  }
  void Final() override { output_->Final(); }
  void Abandon() override { output_->Abandon(); }

 private:
  std::function<cli::TOrderedOutput*()> make_;
  cli::TOrderedOutput* output_ = nullptr;
};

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
  // Where the walk meets the results in the locale's order, its threads write the output
  // as they go and no list is kept; otherwise the list is sorted and then written. The
  // output's memory is set aside from what the walk and the list may take.
  const ArrangementTotals totals = MeasureArrangements(word);
  const unsigned threads = totals.fits ? WalkThreads(totals.count) : 1;
  const std::size_t longest = word.size() + 1 + ArrangementText::kRoomSpare;
  const std::uint64_t output =
      totals.fits ? std::max(cli::TOrderedOutput::Memory(threads, longest),
                             cli::Utf8LinesMemory(totals.count, totals.characters) +
                                 platform::ThreadReserve())
                  : 0;
  const std::size_t available = platform::AvailableMemory();
  // Below `available`, so within a size_t on 32-bit systems too.
  const std::size_t left = output < available ? static_cast<std::size_t>(available - output) : 0;
  {
    const bool plain = std::all_of(word.begin(), word.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The rooms are taken only where the walk goes this way; what the check before it
    // refuses is refused before they are. Once the text is written they are left to the
    // process's end, which takes the whole address space back at once: unmapping them
    // first took 0.4 to 1.2 ms on eight CPUs here (the other CPUs' address caches are
    // told of every unmapping), a few per cent of the run.
    static auto* const rooms = new std::optional<cli::TOrderedOutput>();
    TextToOutput text([&] { return &rooms->emplace(stdout, threads, longest, !plain); });
    if (WriteArrangementsInOrder(word, left, platform::UserSortLocale(), text)) {
      return kProgram.Finish((*rooms)->Written());
    }
    rooms->reset();
  }
  platform::TStringList results = ListArrangements(word, left, platform::UserSortLocale());
  const bool written = cli::WriteUtf8Lines(stdout, results);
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
