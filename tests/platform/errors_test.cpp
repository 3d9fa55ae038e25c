#include "platform/errors.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_read.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace {

// What a failure of the system's file calls reads as: errno on Linux, the system's error
// code on Windows.
#if defined(_WIN32)
const unsigned long kFileErrors[] = {
    ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ERROR_TOO_MANY_OPEN_FILES,
    ERROR_ACCESS_DENIED,  ERROR_NOT_READY,      ERROR_READ_FAULT,   ERROR_SHARING_VIOLATION};
int CodeOf(unsigned long error) { return platform::InOutCodeOfWindowsError(error); }
const int kOtherFileError = CodeOf(ERROR_NOT_SAME_DEVICE);
#else
const int kFileErrors[] = {ENOENT, ENOTDIR, ENAMETOOLONG, EMFILE, ENFILE,
                           EACCES, EPERM,   EISDIR,       EIO,    ENXIO};
int CodeOf(int error_number) { return platform::InOutCodeOfErrno(error_number); }
const int kOtherFileError = CodeOf(EXDEV);
#endif

// The texts themselves are checked where the errors arise (file_read_test.cpp, the
// programs' tests). Here: every code the platform raises reads as its own text or, where
// it has none, as its number; no two codes share a text, and any other code names its
// number.
TEST(Errors, EveryCodeThePlatformRaisesReadsAsItsOwnTextOrItsNumber) {
  std::set<int> codes = {100, 101, 106};  // short reads, full disks, bad numbers
  for (const auto error : kFileErrors) codes.insert(CodeOf(error));
  std::set<std::string> texts;
  std::size_t own = 0;
  for (int code : codes) {
    const platform::EInOutError error(code);
    EXPECT_EQ(error.Code(), code);
    EXPECT_EQ(error.what(), platform::EInOutError::TextFor(code));
    EXPECT_NE(std::string(error.what()), "") << code;
    EXPECT_TRUE(texts.insert(error.what()).second) << code << " shares its text";
    if (error.what() != "E/A-Fehler " + std::to_string(code)) ++own;
  }
  EXPECT_GE(own, 6u) << "the common failures have texts of their own";
  for (int code : {7, 1117, kOtherFileError}) {
    const platform::EInOutError error(code);
    EXPECT_EQ(error.Code(), code);
    EXPECT_EQ(error.what(), "E/A-Fehler " + std::to_string(code));
  }
}

TEST(Errors, PlatformErrorsHaveTheirTexts) {
  EXPECT_STREQ(platform::EDivByZero().what(), "Division durch Null");
  EXPECT_STREQ(platform::EOutOfMemory().what(), "Zu wenig Arbeitsspeicher");
}

// The parts of a count check their needs on their own threads at once, the first checks
// of the process among them: each must see the memory there is.
TEST(Errors, MemoryCheckSeesTheMemoryOnThreadsAskingAtOnce) {
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::array<std::size_t, kThreads> seen{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      seen[t] = platform::AvailableMemory();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_GT(seen[t], std::size_t{1} << 20) << "thread " << t;
}

TEST(Errors, MemoryCheckRefusesWhatDoesNotFit) {
  EXPECT_NO_THROW(platform::RequireMemory(100, 100));
  EXPECT_THROW_MSG(platform::RequireMemory(101, 100), platform::EOutOfMemory,
                   "Zu wenig Arbeitsspeicher");
  EXPECT_GT(platform::AvailableMemory(), std::size_t{1} << 20);
}

}  // namespace
