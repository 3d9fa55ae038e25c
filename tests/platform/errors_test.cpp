#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/file_read.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace {

// The texts themselves are checked where the errors arise (file_read_test.cpp, the
// programs' tests). Here: every code the platform raises reads as its own text or, where
// it has none, as its number; no two codes share a text, and any other code names its
// number.
TEST(Errors, EveryCodeThePlatformRaisesReadsAsItsOwnTextOrItsNumber) {
  std::set<int> codes = {100, 101, 106};  // short reads, full disks, bad numbers
  for (int error_number :
       {ENOENT, ENOTDIR, ENAMETOOLONG, EMFILE, ENFILE, EACCES, EPERM, EISDIR, EIO, ENXIO}) {
    codes.insert(platform::InOutCodeOfErrno(error_number));
  }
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
  for (int code : {7, 1117, platform::InOutCodeOfErrno(EXDEV)}) {
    const platform::EInOutError error(code);
    EXPECT_EQ(error.Code(), code);
    EXPECT_EQ(error.what(), "E/A-Fehler " + std::to_string(code));
  }
}

TEST(Errors, PlatformErrorsHaveTheirTexts) {
  EXPECT_STREQ(platform::EDivByZero().what(), "Division durch Null");
  EXPECT_STREQ(platform::EOutOfMemory().what(), "Zu wenig Arbeitsspeicher");
}

TEST(Errors, MemoryCheckRefusesWhatDoesNotFit) {
  EXPECT_NO_THROW(platform::RequireMemory(100, 100));
  EXPECT_THROW_MSG(platform::RequireMemory(101, 100), platform::EOutOfMemory,
                   "Zu wenig Arbeitsspeicher");
  EXPECT_GT(platform::AvailableMemory(), std::size_t{1} << 20);
}

}  // namespace
