#pragma once
// Running a program as a process in a test: its exit status, standard output and
// standard error, each captured on its own.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace process_test {

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line, capturing standard output and error separately.
inline ProcessResult RunCommand(const std::string& command) {
  char err_path[] = "/tmp/process_test_errXXXXXX";
  const int fd = mkstemp(err_path);
  EXPECT_GE(fd, 0);
  ProcessResult run;
  FILE* pipe = popen((command + " 2>" + err_path).c_str(), "r");
  std::array<char, 4096> buffer{};
  std::size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.out.append(buffer.data(), got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  FILE* err = fdopen(fd, "r");
  while ((got = fread(buffer.data(), 1, buffer.size(), err)) > 0)
    run.err.append(buffer.data(), got);
  fclose(err);
  std::remove(err_path);
  return run;
}

}  // namespace process_test
