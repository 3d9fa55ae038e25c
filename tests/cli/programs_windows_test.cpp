// The command-line programs on Windows as processes: words given as UTF-16 on the wide
// command line reach them whole, output is the same bytes as on Linux (UTF-8, "\n" line
// ends), files with Unicode names and standard input from a pipe are read.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

namespace {

struct ProgramRun {
  DWORD status = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0)
    text.append(buffer, got);
  return text;
}

std::wstring Wide(const char* utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
  wide.pop_back();
  return wide;
}

// Runs `program` with the wide command-line tail `arguments`, `input` on standard input.
ProgramRun RunProgram(const char* program, const std::wstring& arguments,
                      const std::string& input = "") {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write, in_read, in_write;
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  CreatePipe(&in_read, &in_write, &inherit, 0);
  for (HANDLE ours : {out_read, err_read, in_write})
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  std::wstring command = L"\"" + Wide(program) + L"\" " + arguments;
  PROCESS_INFORMATION child{};
  ProgramRun run;
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &child);
  EXPECT_NE(started, 0) << program;
  for (HANDLE theirs : {out_write, err_write, in_read}) CloseHandle(theirs);
  if (started == 0) return run;
  std::thread feed([&] {
    DWORD written = 0;
    if (!input.empty())
      WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(in_write);
  });
  std::thread errors([&] { run.err = ReadAll(err_read); });
  run.out = ReadAll(out_read);
  errors.join();
  feed.join();
  WaitForSingleObject(child.hProcess, INFINITE);
  GetExitCodeProcess(child.hProcess, &run.status);
  for (HANDLE h : {child.hProcess, child.hThread, out_read, err_read}) CloseHandle(h);
  return run;
}

TEST(ProgramsOnWindows, WordsArriveFromTheWideCommandLineWhole) {
  struct Case {
    const char* program;
    std::wstring arguments;
    std::string out;
  } cases[] = {
      {KALVOR_CLI, L"count abcd", "16\n"},
      // Ä, € and b: three different letters, none of them ASCII but b.
      {KALVOR_CLI, L"count \u00C4\u20ACb", "8\n"},
      {KALVOR_CLI, L"count \"a b\"", "8\n"},
      {KALVOR_CLI, L"count-vl \u00C4\u00C4\u00DF", "6\n"},
      {VESMORA_CLI, L"--count \u00E4\u00F6", "\xC3\xA4\xC3\xB6: 5\n"},
      {VESMORA_CLI, L"\u00E4b",
       "\n\xC3\xA4\n\xC3\xA4"
       "b\nb\nb\xC3\xA4\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(c.program, c.arguments);
    EXPECT_EQ(run.status, 0u) << c.out;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST(ProgramsOnWindows, ACharacterOutsideTheCodePageIsNamed) {
  const ProgramRun run = RunProgram(KALVOR_CLI, L"count a\u03A9");
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "kalvor-cli: The character \"\xCE\xA9\" (U+03A9) at position 2 cannot be represented "
            "in Windows-1252\n");
}

TEST(ProgramsOnWindows, WordFilesAreReadByUnicodeNameAndFromStandardInput) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kv_programs_" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / std::filesystem::path(L"W\u00F6rter \u03A9.txt");
  std::ofstream(file, std::ios::binary) << "AB\nBA\n";
  const ProgramRun by_name = RunProgram(KALVOR_CLI, L"count-file \"" + file.wstring() + L"\"");
  EXPECT_EQ(by_name.out, "11\n");
  EXPECT_EQ(by_name.err, "");
  const ProgramRun missing =
      RunProgram(KALVOR_CLI, L"count-file \"" + (folder / L"fehlt").wstring() + L"\"");
  EXPECT_EQ(missing.status, 1u);
  EXPECT_NE(missing.err.find(": Datei nicht gefunden\n"), std::string::npos) << missing.err;
  const ProgramRun piped = RunProgram(KALVOR_CLI, L"count-file -", "AB\nBA\n");
  EXPECT_EQ(piped.out, "11\n");
  // A line end written on Windows is a byte the word file does not allow.
  const ProgramRun crlf = RunProgram(KALVOR_CLI, L"count-file -", "AB\r\n");
  EXPECT_EQ(crlf.status, 1u);
  std::filesystem::remove_all(folder);
}

// A 32-bit process has 2 GiB of address space, whatever the machine has: work whose
// memory does not fit there is refused before it starts.
TEST(ProgramsOnWindows, On32BitWindowsWhatDoesNotFitIn2GiBIsRefused) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "the 64-bit programs have room for these";
  // 2^28 subsequences; 108,505,112 arrangements of eleven different letters.
  const ProgramRun listing =
      RunProgram(KALVOR_CLI, L"create abcdefghijklmnopqrstuvwxyz\u00E4\u00F6");
  EXPECT_EQ(listing.status, 1u);
  EXPECT_EQ(listing.err, "kalvor-cli: Zu wenig Arbeitsspeicher\n");
  const ProgramRun arrangements = RunProgram(VESMORA_CLI, L"abcdefghijk");
  EXPECT_EQ(arrangements.status, 1u);
  EXPECT_EQ(arrangements.err, "vesmora-cli: Zu wenig Arbeitsspeicher\n");
  // What fits is done: 2^20 subsequences by length.
  const ProgramRun fits = RunProgram(KALVOR_CLI, L"create abcdefghijklmnopqrst");
  EXPECT_EQ(fits.status, 0u);
  EXPECT_EQ(fits.err, "");

  // A file of 4 GiB and 6 bytes (sparse: nothing is written) is refused before it is
  // read, whole or in blocks; its size cut to 32 bits would be a word of 6 letters.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kv_programs_" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::wstring file = (folder / L"4GiB.txt").wstring();
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  size.QuadPart = (LONGLONG{1} << 32) + 6;
  const bool sized =
      SetFilePointerEx(handle, size, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
  CloseHandle(handle);
  ASSERT_TRUE(sized);
  for (const auto& [program, arguments] :
       {std::pair{KALVOR_CLI, L"count-file \"" + file + L"\""},
        std::pair{VESMORA_CLI, L"--count --from \"" + file + L"\""}}) {
    const ProgramRun run = RunProgram(program, arguments);
    EXPECT_EQ(run.status, 1u) << program;
    EXPECT_EQ(run.out, "") << program;
    EXPECT_NE(run.err.find(": Zu wenig Arbeitsspeicher\n"), std::string::npos) << run.err;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
