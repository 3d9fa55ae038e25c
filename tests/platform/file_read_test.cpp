// Reading whole files: contents byte for byte, names beyond ASCII, and the I/O errors
// with their codes and texts, on real files in a temporary folder.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/file_read.h"
#include "tests/child_process.h"
#include "tests/temp_folder.h"
#include "tests/test_support.h"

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
  // The undefined-behaviour sanitizer checks an object's class the first time it meets
  // it, through a pipe of its own, which a child left without descriptors cannot open.
  // Raise the error once here, as earlier tests of a whole run would have.
  FailureOf([] { platform::ReadWholeFile(""); });
  return child_process::TextFromChild([&]() -> std::string {
    prepare();
    try {
      action();
    } catch (const platform::EInOutError& error) {
      return std::to_string(error.Code()) + " " + error.what();
    }
    return "no error";
  });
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
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' check of a thrown object's type opens a pipe of its own, which a
  // process without free descriptors cannot.
  GTEST_SKIP() << "the sanitizers need free descriptors";
#endif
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

// A writer for a FIFO on its own thread: it opens the FIFO once a reader has (so it never
// blocks for ever), waits `delay`, writes `content` and closes.
class FifoWriter {
 public:
  FifoWriter(std::string path, std::string content, std::chrono::milliseconds delay)
      : thread_([=] {
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          int fd;
          while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
                 std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (fd < 0) return;
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          std::this_thread::sleep_for(delay);
          if (write(fd, content.data(), content.size()) < 0) ADD_FAILURE() << "write";
          close(fd);
        }) {}
  ~FifoWriter() { thread_.join(); }

 private:
  std::thread thread_;
};

TEST_F(FileRead, AFifoIsReadUntilItsWriterClosesIt) {
  const std::string fifo = Folder() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string content;
    std::chrono::milliseconds delay;
  };
  const std::string big(300000, 'A');  // more than a pipe holds at once
  const Case cases[] = {
      {"writer at once", "ABCD\n", std::chrono::milliseconds(0)},
      {"writer silent for longer than the wait", "AB\nCD", std::chrono::milliseconds(300)},
      {"writer that writes nothing", "", std::chrono::milliseconds(0)},
      {"more than one pipe buffer", big, std::chrono::milliseconds(0)},
  };
  for (const Case& c : cases) {
    std::string content;
    {
      FifoWriter writer(fifo, c.content, c.delay);
      content = platform::ReadWholeFile(fifo, std::chrono::milliseconds(100));
    }
    EXPECT_EQ(content.size(), c.content.size()) << c.name;
    EXPECT_TRUE(content == c.content) << c.name;
  }
}

TEST_F(FileRead, AFifoWithoutWriterIsRefusedAfterTheWait) {
  const std::string fifo = Folder() + "/lonely";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW_MSG(platform::ReadWholeFile(fifo, std::chrono::milliseconds(200)),
                   platform::EInOutError, "E/A-Fehler 21");
  // The wait was given (poll may end a little early by the timer's grain).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(FileRead, FilesWithoutATrueSizeAreReadToTheirEnd) {
  // /proc reports the size 0 for a file with content.
  const std::string status = platform::ReadWholeFile("/proc/self/status");
  EXPECT_EQ(status.rfind("Name:", 0), 0u) << status.substr(0, 40);
  EXPECT_NE(status.find("\nVmSize:"), std::string::npos);
  EXPECT_EQ(platform::ReadWholeFile("/dev/null"), "");
  // sysfs reports a page for every attribute, whatever it holds.
  const char* attribute = "/sys/devices/system/cpu/online";
  struct stat info {};
  if (stat(attribute, &info) == 0 && info.st_size == 4096) {
    std::ifstream in(attribute);
    const std::string expected((std::istreambuf_iterator<char>(in)), {});
    ASSERT_LT(expected.size(), 4096u);
    EXPECT_EQ(platform::ReadWholeFile(attribute), expected);
  }
}

TEST_F(FileRead, AnOpenDescriptorIsReadFromWhereItStands) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ABC\nD", 5), 5);
  close(fds[1]);
  EXPECT_EQ(platform::ReadWholeDescriptor(fds[0]), "ABC\nD");
  close(fds[0]);

  const int file = open(Write("partly read", "XYZABCD").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  char skipped[3];
  ASSERT_EQ(read(file, skipped, 3), 3);
  EXPECT_EQ(platform::ReadWholeDescriptor(file), "ABCD");
  close(file);
}

TEST(FileReadLimits, AnEndlessDeviceEndsWithTheOutOfMemoryError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
#endif
  const std::string answer = child_process::TextFromChild([]() -> std::string {
    if (!child_process::LimitBeyondNow(RLIMIT_AS, "VmSize:", std::size_t{256} << 20)) {
      return "setrlimit failed";
    }
    try {
      platform::ReadWholeFile("/dev/zero");
    } catch (const platform::EOutOfMemory& error) {
      return error.what();
    }
    return "read to an end";
  });
  EXPECT_EQ(answer, "Zu wenig Arbeitsspeicher");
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
