// Text made in parts on several threads and written in the parts' order: into a file,
// and into a pipe that takes the pages by reference, whose reader must see every byte as
// it was when it went in, however long it waits. Labelled "threads" with the output's
// other tests.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/ordered_output.h"
#include "platform/code_page.h"
#include "platform/threads.h"
#include "tests/test_support.h"

namespace {

using test_support::Difference;

constexpr std::size_t kLongest = 700;  // the most a piece asks room for
constexpr unsigned kThreads = 8;

// Part p: pieces of lines that name the part, the piece and the line, some pieces empty,
// a few parts of several rooms' worth, others of one line, more pieces than there are
// rooms (each piece takes one), so that rooms come back from the pipe before they were
// read; `high` puts bytes from 0x80 on into every line.
std::vector<std::vector<std::string>> Parts(bool high) {
  std::vector<std::vector<std::string>> parts(120);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::size_t pieces = p % 7 == 3 ? 1 : 2 + p % 9;
    for (std::size_t k = 0; k < pieces; ++k) {
      std::string piece;
      const std::size_t bytes = p % 11 == 0 ? (std::size_t{3} << 18) : (p * 977 + k * 131) % 2000;
      for (std::size_t line = 0; piece.size() + 40 < std::min(bytes, kLongest * 300); ++line) {
        piece += std::to_string(p) + "." + std::to_string(k) + "." + std::to_string(line) +
                 (high ? "\x80\xE4\xFF" : "") + "\n";
      }
      parts[p].push_back(piece);
    }
  }
  return parts;
}

// Fills `output` with `parts` on kThreads threads, the parts taken in order as the walk
// takes them, each piece cut to the rooms it is given; the text is final after
// `final_after`, or never.
void Fill(cli::TOrderedOutput& output, const std::vector<std::vector<std::string>>& parts,
          std::optional<std::chrono::milliseconds> final_after) {
  output.Begin(parts.size());
  std::thread final([&] {
    if (!final_after) return;
    std::this_thread::sleep_for(*final_after);
    output.Final();
  });
  platform::ForEachItem(parts.size(), kThreads, [&](std::size_t p) {
    for (std::size_t k = 0; k < parts[p].size(); ++k) {
      const std::string& piece = parts[p][k];
      std::size_t at = 0;
      do {
        std::size_t room = kLongest;
        char* const to = output.Room(p, room);
        if (to == nullptr) return;
        ASSERT_GE(room, kLongest);
        // Each room is filled to a line's end, as the walk fills it.
        std::size_t take = std::min(room, piece.size() - at);
        if (at + take < piece.size()) take = piece.rfind('\n', at + take - 1) + 1 - at;
        piece.copy(to, take, at);
        at += take;
        output.Filled(p, take, k + 1 == parts[p].size() && at == piece.size());
      } while (at < piece.size());
    }
  });
  final.join();
}

std::string Expected(const std::vector<std::vector<std::string>>& parts, bool high) {
  std::string text;
  for (const auto& part : parts) {
    for (const std::string& piece : part) text += piece;
  }
  return high ? platform::Cp1252ToUtf8(text) : text;
}

#if !defined(_WIN32)
std::string ReadAll(int fd, std::chrono::milliseconds wait_first) {
  std::this_thread::sleep_for(wait_first);
  std::string text;
  char buffer[1 << 16];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}
#endif

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  return text;
}

TEST(TOrderedOutput, WritesThePartsInOrderIntoAFileAndIntoAPipe) {
  for (const bool high : {false, true}) {
    const std::vector<std::vector<std::string>> parts = Parts(high);
    const std::string expected = Expected(parts, high);
    const std::string name = high ? "Windows-1252 to UTF-8" : "as it is";
    {
      std::FILE* file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      {
        cli::TOrderedOutput output(file, kThreads, kLongest, high);
        Fill(output, parts, std::chrono::milliseconds(20));
        EXPECT_TRUE(output.Written()) << name;
      }
      EXPECT_EQ(Difference(ReadAll(file), expected), "") << name << ", file";
      std::fclose(file);
    }
#if !defined(_WIN32)  // Windows writes pipes as files
    // A reader that waits before it reads: the pipe fills with pages that the threads
    // made long before, and rooms come back before they were read.
    for (const int wait : {0, 100}) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      std::FILE* to_pipe = fdopen(fds[1], "w");
      ASSERT_NE(to_pipe, nullptr);
      std::string read;
      std::thread reader([&] { read = ReadAll(fds[0], std::chrono::milliseconds(wait)); });
      {
        cli::TOrderedOutput output(to_pipe, kThreads, kLongest, high);
        Fill(output, parts, std::chrono::milliseconds(wait / 2));
        EXPECT_TRUE(output.Written()) << name;
        std::fclose(to_pipe);
      }
      reader.join();
      close(fds[0]);
      EXPECT_EQ(Difference(read, expected), "") << name << ", pipe, reader waits " << wait;
    }
#endif
  }
}

// Abandoned before it was final: nothing is written, the threads that wait for rooms (the
// text is more than they hold) go on, and no more rooms come.
// A write that fails (a pipe nobody reads, the disk full) stops the filling and is told.
TEST(TOrderedOutput, AbandonedOrFailingItStopsEveryThreadAndSaysSo) {
  const std::vector<std::vector<std::string>> parts = Parts(false);
  {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    cli::TOrderedOutput output(file, kThreads, kLongest, false);
    std::thread abandon([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      output.Abandon();
    });
    Fill(output, parts, std::nullopt);
    abandon.join();
    std::size_t room = kLongest;
    EXPECT_EQ(output.Room(0, room), nullptr);
    EXPECT_FALSE(output.Written());
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
  }
#if !defined(_WIN32)
  const auto ignored = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  for (const char* path : {"pipe", "/dev/full"}) {
    std::FILE* out = std::string(path) == "pipe" ? fdopen(fds[1], "w") : std::fopen(path, "w");
    ASSERT_NE(out, nullptr) << path;
    {
      cli::TOrderedOutput output(out, kThreads, kLongest, false);
      Fill(output, parts, std::chrono::milliseconds(0));
      EXPECT_FALSE(output.Written()) << path;
      std::size_t room = kLongest;
      EXPECT_EQ(output.Room(parts.size() - 1, room), nullptr) << path;
    }
    std::fclose(out);
  }
  std::signal(SIGPIPE, ignored);
#endif
}

}  // namespace
