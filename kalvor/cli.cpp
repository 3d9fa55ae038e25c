// kalvor-cli: the subsequence counter's computations without a window, for scripts and
// benchmarks. Words are given in UTF-8 and converted to Windows-1252 like typed words.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "kalvor/count_subsequences.h"
#include "platform/code_page.h"
#include "platform/errors.h"

namespace {

const char kUsage[] =
    "Usage: kalvor-cli COMMAND ARGUMENT\n"
    "\n"
    "Counts the distinct subsequences of a word (the empty one included).\n"
    "\n"
    "Commands:\n"
    "  count WORD        the count in signed 64 bits; refused when it does not fit\n"
    "  --help            this text\n"
    "\n"
    "WORD is UTF-8 text; every character must exist in Windows-1252.\n"
    "Errors go to standard error, and the exit status is 1 (2 for a wrong call).\n";

int Usage(FILE* out, int status) {
  std::fputs(kUsage, out);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return Usage(stdout, 0);
  }
  if (argc != 3) return Usage(stderr, 2);
  const std::string command = argv[1];
  try {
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
