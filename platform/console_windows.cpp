/*
 * Gives a Windows program its arguments in UTF-8 and sets up its standard streams. The arguments
 * are rebuilt from the wide command line into static storage, then the streams go to binary mode
 * and any attached console is switched over. The old console settings stay in file-level variables
 * until the exit handler puts them back.
 */
#include <windows.h>
// After windows.h: the shell's command-line split, the C runtime's modes.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"

namespace platform {

namespace {

UINT old_output_code_page = 0;
DWORD old_modes[2] = {0, 0};
// Set only where the mode change succeeded, so that RestoreConsole leaves the other handles alone.
bool console_set[2] = {false, false};
constexpr DWORD kStandard[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

void RestoreConsole() {
  if (old_output_code_page != 0) SetConsoleOutputCP(old_output_code_page);
  for (int i = 0; i < 2; ++i) {
    if (console_set[i]) SetConsoleMode(GetStdHandle(kStandard[i]), old_modes[i]);
  }
}

std::string Utf8Of(const wchar_t* word) {
  // A length of -1 makes the call count and write the terminating NUL too.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, word, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, word, -1, text.data(), bytes, nullptr, nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

}  // namespace

void UseUtf8CommandLine(int& argc, char**& argv) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words != nullptr) {
    // The words live as long as the program.
    static std::vector<std::string> utf8;
    static std::vector<char*> pointers;
    utf8.clear();
    for (int i = 0; i < count; ++i) utf8.push_back(Utf8Of(words[i]));
    LocalFree(words);
    pointers.clear();
    // Pointers are taken only once utf8 is complete: a growing vector moves its strings, and the
    // characters of short ones may move with them.
    for (std::string& word : utf8) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
  }
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  bool console = false;
  for (int i = 0; i < 2; ++i) {
    const HANDLE handle = GetStdHandle(kStandard[i]);
    DWORD mode = 0;
    // The call fails for a file or a pipe, so redirected output keeps its settings.
    if (GetConsoleMode(handle, &mode) == 0) continue;
    console = true;
    old_modes[i] = mode;
    console_set[i] = SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT |
                                                ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  if (console) {
    // The old page must be read before the switch, and the exit handler is registered only when
    // there is a console to restore.
    old_output_code_page = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    std::atexit(RestoreConsole);
  }
}

}  // namespace platform
