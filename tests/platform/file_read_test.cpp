// Reading whole files: contents byte for byte, names beyond ASCII, and the I/O errors
// with their codes and texts, on real files in a temporary folder.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/file_read.h"
#include "tests/temp_folder.h"

namespace {

using FileRead = temp_folder::TempFolderTest;

struct Failure {
  int code = -1;
  std::string text;
};

Failure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::EInOutError& error) {
    return {error.Code(), error.what()};
  }
  return {};
}

// Runs `action` in a child process (to change its user or limits) and returns the text
// of the I/O error it raised, or what went wrong instead.
std::string ErrorTextInChild(const std::function<void()>& prepare,
                             const std::function<void()>& action) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    prepare();
    std::string text = "no error";
    try {
      action();
    } catch (const platform::EInOutError& error) {
      text = std::to_string(error.Code()) + " " + error.what();
    }
    if (write(fds[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

TEST_F(FileRead, ReadsEveryByteAsItIs) {
  std::string content;
  for (int repeat = 0; repeat < 1000; ++repeat) {
    for (int b = 0; b < 256; ++b) content += static_cast<char>(b);
  }
  EXPECT_EQ(platform::ReadWholeFile(Write("bytes", content)), content);
  EXPECT_EQ(platform::ReadWholeFile(Write("empty", "")), "");
}

TEST_F(FileRead, NamesBeyondWindows1252Open) {
  // "Wörter-Łódź.txt" in UTF-8, the file system's encoding.
  const std::string path = Write(
      "W\xC3\xB6rter-\xC5\x81\xC3\xB3"
      "d\xC5\xBA.txt",
      "ABC\n");
  EXPECT_EQ(platform::ReadWholeFile(path), "ABC\n");
}

TEST_F(FileRead, ErrorsCarryTheCodeAndTheGermanText) {
  const std::string file = Write("plain", "AB");
  const std::string loop = Folder() + "/loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"missing file", Folder() + "/missing", 2, "Datei nicht gefunden"},
      {"missing folder", Folder() + "/nowhere/file", 2, "Datei nicht gefunden"},
      {"empty name", "", 2, "Datei nicht gefunden"},
      {"a file used as a folder", file + "/inside", 3, "Ungültiger Dateiname"},
      {"name too long", Folder() + "/" + std::string(300, 'x'), 3, "Ungültiger Dateiname"},
      {"NUL in the name", file + std::string(1, '\0') + "x", 3, "Ungültiger Dateiname"},
      {"link to itself", loop, 3, "Ungültiger Dateiname"},
      {"directory", Folder(), 5, "Dateizugriff verweigert"},
  };
  for (const Case& c : cases) {
    const Failure failure = FailureOf([&] { platform::ReadWholeFile(c.path); });
    EXPECT_EQ(failure.code, c.code) << c.name;
    EXPECT_EQ(failure.text, c.text) << c.name;
  }
}

TEST_F(FileRead, AFileWithoutReadPermissionIsRefused) {
  const std::string path = Write("secret", "ABC");
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  // The folder itself stays open to everybody, so that only the file's mode refuses.
  ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
  // Root may read anything, so the child gives up root first.
  const auto drop_root = [] {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
  };
  EXPECT_EQ(ErrorTextInChild(drop_root, [&] { platform::ReadWholeFile(path); }),
            "5 Dateizugriff verweigert");
}

TEST_F(FileRead, TooManyOpenFilesIsCode4) {
  const std::string path = Write("some", "ABC");
  const auto no_more_files = [] {
    // Every descriptor the limit allows is taken, so the next open fails.
    struct rlimit limit {
      16, 16
    };
    setrlimit(RLIMIT_NOFILE, &limit);
    while (dup(0) >= 0) {
    }
  };
  EXPECT_EQ(ErrorTextInChild(no_more_files, [&] { platform::ReadWholeFile(path); }),
            "4 Zu viele geöffnete Dateien");
}

TEST(FileReadCodes, OtherSystemErrorsGetCodesOfTheirOwn) {
  struct Case {
    int error_number;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {EPERM, 5, "Dateizugriff verweigert"},
      {ENFILE, 4, "Zu viele geöffnete Dateien"},
      {EIO, 30, "E/A-Fehler 30"},
      {ENXIO, 21, "E/A-Fehler 21"},
      {EFBIG, 1000 + EFBIG, "E/A-Fehler " + std::to_string(1000 + EFBIG)},
  };
  for (const Case& c : cases) {
    const int code = platform::InOutCodeOfErrno(c.error_number);
    EXPECT_EQ(code, c.code) << c.error_number;
    EXPECT_EQ(platform::EInOutError(code).what(), c.text) << c.error_number;
  }
}

}  // namespace
