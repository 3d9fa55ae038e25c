// The platform layer's Windows files against the system itself: the code page against
// Windows' own table, the sort against CompareStringA, file reading with real files,
// folders, locks and pipes, the memory check inside a job with a memory limit, and the
// CPUs of the affinity mask.

#include <windows.h>
// After windows.h: the C runtime's handles.
#include <io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_read.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "platform/threads.h"
#include "tests/scoped_affinity.h"
#include "tests/test_support.h"

namespace {

using test_support::Entries;
using Strings = std::vector<std::string>;

TEST(CodePageOnWindows, EveryByteMapsAsWindowsOwnTableMapsIt) {
  // The table is checked for all 256 bytes. Each gives one UTF-16 unit, so a single wchar_t is
  // room enough, and flags 0 leave out MB_ERR_INVALID_CHARS, which would ask the system to fail on
  // a byte without a character.
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    wchar_t out = 0;
    ASSERT_EQ(MultiByteToWideChar(1252, 0, &in, 1, &out, 1), 1) << byte;
    EXPECT_EQ(static_cast<char32_t>(out),
              platform::Cp1252ToUnicode(static_cast<unsigned char>(byte)))
        << "byte " << byte;
  }
}

// Windows-1252 words: plain and capital letters, umlauts, ß, the euro sign, punctuation,
// a hyphen and a soft hyphen (which the system's comparison ignores), the apostrophe
// (which, like the hyphen, weighs only where the words are otherwise equal), ligatures,
// digits, words equal but for case.
const Strings kWords = {"",
                        "a",
                        "A",
                        "b",
                        "B",
                        "ab",
                        "aB",
                        "Ab",
                        "\xE4",
                        "\xC4",
                        "\xE4z",
                        "az",
                        "\xDF",
                        "ss",
                        "\x80",
                        "z",
                        "Z",
                        "-a",
                        "a-",
                        "\xAD",
                        "\xAD"
                        "a",
                        "0",
                        "10",
                        "9",
                        " ",
                        "!",
                        "co-op",
                        "coop",
                        "\xE9t\xE9",
                        "ete",
                        "\xC9TE",
                        "zz",
                        "'",
                        "it's",
                        "its",
                        "'its",
                        "it-s",
                        "\xE6",
                        "\xC6",
                        "ae",
                        "AE",
                        "\x9C",
                        "oe",
                        "\xE6z",
                        "aez",
                        "SS",
                        "s\xDF",
                        "\xDF\xDF",
                        "Stra\xDF"
                        "e",
                        "strasse",
                        "01",
                        "1",
                        "2",
                        "a1",
                        "a-1",
                        "\xE0",
                        "\xE1",
                        "\xE2",
                        "c\xF4te",
                        "cot\xE9",
                        "c\xF4t\xE9",
                        "cote"};

// The system's verdict as a negative, zero or positive number: CompareStringA returns 1, 2 or 3
// for less, equal and greater, and taking off CSTR_EQUAL (2) gives -1, 0 or 1. A failure returns 0
// and would look like "less", so it is reported first. The lengths are passed explicitly, so no
// terminator is relied on.
int SystemOrder(const std::string& a, const std::string& b) {
  const int result =
      CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                     b.data(), static_cast<int>(b.size()));
  EXPECT_NE(result, 0) << "CompareStringA failed: " << GetLastError();
  return result - CSTR_EQUAL;
}

TEST(SortOnWindows, TheUsersOrderIsCompareStringAWithTheTieRuleAndTheEmptyWordFirst) {
  ASSERT_EQ(GetACP(), 1252u) << "the comparison of the wide form equals CompareStringA there";
  ASSERT_EQ(platform::UserSortLocale(), "");
  const platform::TSortOrder order(platform::UserSortLocale());
  // Each pair is met in both directions, so an order that contradicts itself when the arguments
  // are swapped fails too.
  for (const std::string& a : kWords) {
    for (const std::string& b : kWords) {
      const int ours = order.Compare(a, b);
      int expected = SystemOrder(a, b);
      // The system's answer is replaced when a word is empty: two empty words give 0, an empty a
      // gives -1, an empty b gives 1.
      if (a.empty() || b.empty()) expected = a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
      // Words the system calls equal are told apart by their bytes, compared as unsigned values.
      // "a" against "A" is a tie without case, then 0x61 against 0x41 gives a positive result, so
      // "A" stands first.
      if (expected == 0) expected = a.compare(b);
      EXPECT_EQ(ours < 0, expected < 0) << "\"" << a << "\" against \"" << b << "\"";
      // Zero is allowed for identical bytes only. This makes the order total, and the sort tests
      // below depend on it: with no ties between different words there is just one right result.
      EXPECT_EQ(ours == 0, a == b) << "\"" << a << "\" against \"" << b << "\"";
    }
  }
}

TEST(SortOnWindows, AListSortsInThatOrderWithCopiesTogether) {
  platform::TStringList list;
  // The words go in twice as two whole runs, so the copies start far apart and only the sort can
  // bring them together.
  for (const std::string& w : kWords) list.Add(w);
  for (const std::string& w : kWords) list.Add(w);
  list.Sort(platform::UserSortLocale());
  const Strings sorted = Entries(list);
  ASSERT_EQ(sorted.size(), 2 * kWords.size());
  EXPECT_EQ(sorted.front(), "");
  const platform::TSortOrder order("");
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    EXPECT_LE(order.Compare(sorted[i - 1], sorted[i]), 0) << i;
    // With two copies of each word, the pairs sit at indexes 0 and 1, 2 and 3, and so on, so each
    // odd index must equal the one before it. Between pairs only the order is checked.
    if (i % 2 == 1) {
      EXPECT_EQ(sorted[i - 1], sorted[i]) << "copies stand together";
    }
  }
}

TEST(SortOnWindows, ALongListSortsAlikeOnEveryNumberOfThreads) {
  // The fixed seed gives the same words on each run, so a failure can be repeated. Lengths of 0 to
  // 6 bring in empty words and many duplicates.
  std::mt19937 random(3);
  std::uniform_int_distribution<int> length(0, 6);
  // The letters of the hard cases, in words of up to six, several buckets long.
  const std::string letters =
      "aAbB\xE4\xC4\xDF-'\xE6"
      "e1z";
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  Strings words(100000);
  for (std::string& w : words) {
    for (int i = length(random); i > 0; --i) w += letters[pick(random)];
  }
  const platform::TSortOrder order("");
  Strings reference = words;
  // std::sort is not stable, but words that compare equal are identical here, so the reference
  // does not depend on the algorithm. The comparison must be strictly "less than", as std::sort
  // requires.
  std::sort(reference.begin(), reference.end(),
            [&](const std::string& a, const std::string& b) { return order.Compare(a, b) < 0; });
  for (unsigned cpus : {1u, 3u, 8u}) {
    // The counts rise, so the first one the machine cannot offer ends the loop. The question is
    // asked before this pass narrows the affinity and after the previous pass's object is gone.
    if (cpus > platform::UsableCpus()) break;
    ScopedAffinity narrow(cpus);
    platform::TStringList list;
    for (const std::string& w : words) list.Add(w);
    list.Sort(order);
    EXPECT_EQ(Entries(list), reference) << cpus << " CPUs";
  }
}

// One list of three words tells the locales apart by where \xE4 lands: last in Swedish, in the
// middle in German and in the root order. The hyphen and the underscore form of a name must give
// the same result.
TEST(SortOnWindows, LocalesAreNamedAsWindowsNamesThem) {
  // Swedish puts ä after z; German beside a.
  for (const char* name : {"sv-SE", "sv_SE"}) {
    platform::TStringList list;
    for (const char* w : {"\xE4", "z", "a"}) list.Add(w);
    list.Sort(name);
    EXPECT_EQ(Entries(list), (Strings{"a", "z", "\xE4"})) << name;
  }
  platform::TStringList list;
  for (const char* w : {"\xE4", "z", "a"}) list.Add(w);
  list.Sort("de-DE");
  EXPECT_EQ(Entries(list), (Strings{"a", "\xE4", "z"}));
  // The list is already in the German order here, so sorting by the root order must leave it as it
  // stands.
  list.Sort("root");
  EXPECT_EQ(Entries(list), (Strings{"a", "\xE4", "z"}));
  EXPECT_THROW_MSG(platform::TSortOrder("no such locale"), platform::Exception,
                   "Sortierung nicht verfügbar: no such locale");
}

class FileReadOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name make the folder's name, so tests running at the same time
    // in several processes do not share files.
    folder_ = std::filesystem::temp_directory_path() /
              ("kv_test_" + std::to_string(GetCurrentProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a file that cannot be deleted, for
    // example because it is still open, does not fail the test during clean-up.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // The folder's name is plain ASCII; `name` is UTF-8.
  std::string Path(const std::string& name) const { return folder_.string() + "\\" + name; }
  std::string Write(const std::string& name, const std::string& content) const {
    // Binary mode keeps "\n" from being written as "\r\n". The stream is a temporary, so the file
    // is flushed and closed at the end of this statement, before the caller gets the path and
    // reads it.
    std::ofstream(folder_ / name, std::ios::binary) << content;
    return Path(name);
  }

  std::filesystem::path folder_;
};

// Turns the outcome of an action into a string to compare: the platform's text for an exception,
// or "read" when nothing was thrown. An expected error that does not come thus shows up as a plain
// mismatch.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return platform::ExceptionText(error);
  }
  return "read";
}

TEST_F(FileReadOnWindows, FilesAreReadWholeByteForByte) {
  std::string content;
  // As 7 is odd, the low byte of i * 7 runs through all 256 values before it repeats, so zero
  // bytes, line ends and 0x1A occur throughout the 300000 bytes.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7);
  EXPECT_EQ(platform::ReadWholeFile(Write("bytes", content)), content);
  EXPECT_EQ(platform::ReadWholeFile(Write("empty", "")), "");
  // A text-mode read would shorten "\r\n" to "\n" and stop at \x1A. The literal is split after
  // \x1A because the D that follows would otherwise be taken as another hex digit of the escape.
  EXPECT_EQ(platform::ReadWholeFile(Write("crlf",
                                          "AB\r\nC\x1A"
                                          "D")),
            "AB\r\nC\x1A"
            "D");
}

TEST_F(FileReadOnWindows, NamesAreUtf8AndReachTheSystemAsUnicode) {
  // "Äpfel Ω.txt": Ω is in no ANSI code page of the west.
  const std::filesystem::path name = folder_ / std::filesystem::path(L"\u00C4pfel \u03A9.txt");
  // The file is created through the wide path, independently of the UTF-8 conversion that the read
  // below has to get right.
  std::ofstream(name, std::ios::binary) << "ABC";
  EXPECT_EQ(platform::ReadWholeFile(Path("\xC3\x84pfel \xCE\xA9.txt")), "ABC");
  // \xC4 opens a two-byte UTF-8 sequence, but "p" cannot continue it, so the name is invalid and
  // must be refused as such, not looked up and reported as missing.
  EXPECT_EQ(ErrorOf([&] { platform::ReadWholeFile(Path("\xC4pfel.txt")); }),
            "Ungültiger Dateiname");
}

TEST_F(FileReadOnWindows, WindowsErrorsGiveThePlatformsTexts) {
  const std::string file = Write("file", "x");
  // The path is a std::string so that the case with a zero byte keeps all three bytes. Passed on
  // as a C string it would end at the zero and name the file "a".
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {Path("missing"), "Datei nicht gefunden"},
      {Path("no folder/file"), "Ungültiger Dateiname"},
      {Path("bad<name>"), "Ungültiger Dateiname"},
      {std::string("a\0b", 3), "Ungültiger Dateiname"},
      {folder_.string(), "Dateizugriff verweigert"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { platform::ReadWholeFile(c.path); }), c.text) << c.path;
  }
  // Another program holding the file without sharing it.
  const HANDLE held = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not with a null handle.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ErrorOf([&] { platform::ReadWholeFile(file); }), "Dateizugriff verweigert");
  CloseHandle(held);
  // The same file reads normally once the handle is closed, which shows that the refusal came from
  // the sharing mode and not from the file.
  EXPECT_EQ(platform::ReadWholeFile(file), "x");
}

TEST(InOutCodeOfWindowsError, SameMeaningSameCodeAndNoneTakenForAnother) {
  // Several Windows errors may share one code, as four of them share 3. The last three rows are
  // shifted by 1000, so 100 becomes 1100 and cannot be confused with a platform code 100.
  const std::pair<DWORD, int> cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_INVALID_NAME, 3},
      {ERROR_BAD_PATHNAME, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_SHARING_VIOLATION, 5},
      {ERROR_NOT_READY, 21},
      {ERROR_PIPE_BUSY, 21},
      {ERROR_READ_FAULT, 30},
      {ERROR_CRC, 23},
      {100, 1100},
      {101, 1101},
      {106, 1106},
  };
  for (const auto& [error, code] : cases) {
    EXPECT_EQ(platform::InOutCodeOfWindowsError(error), code) << error;
  }
}

TEST(FileReadOnWindowsPipes, APipeIsReadToItsEndWhenTheWriterClosesIt) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_NE(CreatePipe(&read_end, &write_end, nullptr, 4096), 0);
  std::string content;
  for (int i = 0; i < 200000; ++i) content += static_cast<char>('A' + i % 26);
  // The writer needs its own thread: WriteFile blocks once the pipe is full, and only the read
  // further down empties it. On a single thread the test would wait forever.
  std::thread writer([&] {
    // In pieces, more than the pipe holds at once.
    for (std::size_t at = 0; at < content.size(); at += 10000) {
      DWORD written = 0;
      // Each write takes a full 10000 bytes, so the content's length must stay a multiple of that.
      // 200000 bytes make exactly 20 pieces; with another length the last write would run past the
      // string.
      WriteFile(write_end, content.data() + at, 10000, &written, nullptr);
    }
    // Closing the last write handle is what ends the stream for the reader. Without it
    // ReadWholeDescriptor would keep waiting for more.
    CloseHandle(write_end);
  });
  // The descriptor takes over the handle, so _close(fd) releases both and read_end must not be
  // closed separately.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(read_end), 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::ReadWholeDescriptor(fd), content);
  writer.join();
  _close(fd);
}

TEST(MemoryOnWindows, TheCheckTakesTheSmallestOfWhatTheSystemSays) {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the structure's size is filled in beforehand.
  status.dwLength = sizeof status;
  ASSERT_NE(GlobalMemoryStatusEx(&status), 0);
  const std::size_t available = platform::AvailableMemory();
  EXPECT_GT(available, 0u);
  // What the system says a moment later may differ a little either way.
  EXPECT_LE(available, status.ullAvailPhys + (std::size_t{64} << 20));
  EXPECT_LE(platform::AddressSpaceRemaining(), status.ullTotalVirtual);
  EXPECT_NO_THROW(platform::RequireMemory(std::size_t{16} << 20));
  if (sizeof(void*) == 4) {
    // A 32-bit process: 2 GiB of address space at most, less what is mapped already.
    EXPECT_LE(available, std::size_t{2} << 30);
    EXPECT_THROW_MSG(platform::RequireMemory(std::size_t{2} << 30), platform::EOutOfMemory,
                     "Zu wenig Arbeitsspeicher");
  }
  // The sum is more than the machine can provide, so it must be refused. It is capped at SIZE_MAX
  // before the cast because a 32-bit size_t would keep only the low bits: a sum of exactly 16 GiB
  // would become 0 and pass.
  const DWORDLONG everything = status.ullTotalPhys + status.ullTotalPageFile;
  EXPECT_THROW_MSG(
      platform::RequireMemory(static_cast<std::size_t>(std::min<DWORDLONG>(everything, SIZE_MAX))),
      platform::EOutOfMemory, "Zu wenig Arbeitsspeicher");
}

// The job half runs in a child process of this binary: a process stays in its job.
constexpr char kJobChild[] = "KV_TEST_JOB_CHILD";
constexpr std::size_t kJobRoom = std::size_t{96} << 20;

// The test plays two roles, told apart by an environment variable. The parent starts this binary
// again with a filter for this one test, puts the child into a job limited to kJobRoom and judges
// it by its exit code; the child runs the checks in the first branch and returns.
TEST(MemoryOnWindows, InsideAJobWithAMemoryLimitTheCheckRefusesWhatExceedsIt) {
  if (std::getenv(kJobChild) != nullptr) {
    // The child: its commit plus kJobRoom is its limit.
    const std::size_t left = platform::JobMemoryRemaining();
    // The limit covers everything the child has committed, so what is left lies below 96 MiB, yet
    // above 48 MiB for a process this small. A need of 24 MiB then fits, and one of 144 MiB
    // cannot.
    EXPECT_LE(left, kJobRoom);
    EXPECT_GT(left, kJobRoom / 2);
    EXPECT_LE(platform::AvailableMemory(), left);
    EXPECT_NO_THROW(platform::RequireMemory(kJobRoom / 4));
    EXPECT_THROW_MSG(platform::RequireMemory(kJobRoom + kJobRoom / 2), platform::EOutOfMemory,
                     "Zu wenig Arbeitsspeicher");
    return;
  }
  EXPECT_EQ(platform::JobMemoryRemaining(), SIZE_MAX) << "outside a job there is no job limit";
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // The path is quoted because it may contain spaces. The command is a modifiable string because
  // CreateProcessW may write into the buffer it is given.
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=MemoryOnWindows."
                         L"InsideAJobWithAMemoryLimitTheCheckRefusesWhatExceedsIt";
  // The child inherits the environment as it is when the process is created, so the variable is
  // set just before. It is removed right after, ahead of the assertion, so that the parent does
  // not keep it even if the start failed.
  SetEnvironmentVariableA(kJobChild, "1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // Started suspended, the child runs none of its code before it is in the job. Otherwise it could
  // reach its checks without a limit.
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableA(kJobChild, nullptr);
  ASSERT_NE(started, 0);
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // ProcessMemoryLimit takes effect only with this flag, and it limits each process in the job
  // rather than their sum.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  // The child's own commit, a few megabytes, comes off it.
  limits.ProcessMemoryLimit = kJobRoom;
  ASSERT_NE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits),
            0);
  // The limit is read back, since a successful set does not prove that it was kept. The structure
  // starts zeroed, so a failed query also counts as "not kept".
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION kept{};
  QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &kept, sizeof kept, nullptr);
  if (kept.ProcessMemoryLimit != kJobRoom) {
    // The child is still suspended and would never end by itself. GTEST_SKIP returns from the
    // test, so the child is ended and the handles are closed before it.
    TerminateProcess(child.hProcess, 0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(job);
    // Wine 8 takes the limits and keeps none of them.
    GTEST_SKIP() << "this system keeps no memory limit on a job";
  }
  ASSERT_NE(AssignProcessToJobObject(job, child.hProcess), 0);
  ResumeThread(child.hThread);
  ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  // Starting from 1 makes a failed GetExitCodeProcess count as a failure. The child's test run
  // ends with 0 only if its checks passed.
  DWORD exit_code = 1;
  GetExitCodeProcess(child.hProcess, &exit_code);
  EXPECT_EQ(exit_code, 0u) << "the child's checks failed";
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  CloseHandle(job);
}

TEST(ThreadsOnWindows, UsableCpusAreThoseOfTheAffinityMask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_NE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system), 0);
  // Each set bit of the mask is one CPU: a mask of binary 1011 gives 3.
  EXPECT_EQ(platform::UsableCpus(), static_cast<unsigned>(std::popcount(process)));
  // With a single CPU the narrowing below would change nothing and prove nothing. The skip comes
  // after the first check, so that one is made on any machine.
  if (std::popcount(process) < 2) GTEST_SKIP() << "needs two CPUs";
  ScopedAffinity one(1);
  EXPECT_EQ(platform::UsableCpus(), 1u);
}

// An idle thread runs at the idle priority until it is hastened, then at the normal one,
// set from the thread that hastens it through a handle of its own.
TEST(ThreadsOnWindows, AnIdleThreadRunsAtIdlePriorityUntilHastened) {
  // The error value serves as "not measured yet" in both variables. They and the flag are declared
  // before the thread object because its function uses them by reference.
  std::atomic<int> before{THREAD_PRIORITY_ERROR_RETURN};
  std::atomic<bool> go{false};
  std::atomic<int> after{THREAD_PRIORITY_ERROR_RETURN};
  platform::TIdleThread idle([&] {
    before = GetThreadPriority(GetCurrentThread());
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    after = GetThreadPriority(GetCurrentThread());
  });
  ASSERT_TRUE(idle.Started());
  // Hastening has to wait until the first priority has been read; otherwise the thread might
  // already be at the normal one when it looks.
  while (before == THREAD_PRIORITY_ERROR_RETURN) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  idle.Hasten();
  // The flag is raised only after Hasten has returned, so the second reading cannot come before
  // the change. Join then makes sure that reading is done before it is compared.
  go = true;
  idle.Join();
  EXPECT_EQ(before, THREAD_PRIORITY_IDLE);
  EXPECT_EQ(after, THREAD_PRIORITY_NORMAL);
}

}  // namespace
