// vesmora-cli: the arrangement lister without a window, for scripts and benchmarks.
// Words are given in UTF-8 and converted to Windows-1252 like typed words; results are
// printed in UTF-8.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/code_page.h"
#include "platform/errors.h"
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
    "\n"
    "WORD is UTF-8 text; every character must exist in Windows-1252.\n"
    "Errors go to standard error, and the exit status is 1 (2 for a wrong call).\n";

int Usage(FILE* out, int status) {
  std::fputs(kUsage, out);
  return status;
}

bool Write(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  bool count_only = false;
  int next = 1;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return Usage(stdout, 0);
  }
  if (next < argc && std::strcmp(argv[next], "--count") == 0) {
    count_only = true;
    ++next;
  }
  if (next < argc && std::strcmp(argv[next], "--") == 0) {
    ++next;
  } else if (next < argc && std::strncmp(argv[next], "--", 2) == 0) {
    std::fprintf(stderr, "vesmora-cli: unknown option \"%s\"\n", argv[next]);
    return Usage(stderr, 2);
  }
  if (next + 1 != argc) return Usage(stderr, 2);
  try {
    const std::string word = platform::Utf8ToCp1252(argv[next]);
    bool written;
    if (count_only) {
      written =
          Write(platform::Cp1252ToUtf8(ArrangementLogLine(word, CountArrangements(word))) + "\n");
    } else {
      written = platform::WriteUtf8Lines(stdout, ListArrangements(word));
    }
    if (!written || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "vesmora-cli: writing the output failed\n");
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vesmora-cli: %s\n", error.what());
    return 1;
  }
  return 0;
}
