#pragma once
// Running a program as a process in a test: its exit status, standard output and
// standard error, each captured on its own.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

/// Runs `program` with `arguments` and expects it to succeed with exactly `out` on
/// standard output and nothing on standard error.
inline void ExpectOutput(const std::string& program, const std::string& arguments,
                         const std::string& out) {
  const ProcessResult run = RunCommand(program + " " + arguments);
  EXPECT_EQ(run.status, 0) << arguments;
  EXPECT_EQ(run.out, out) << arguments;
  EXPECT_EQ(run.err, "") << arguments;
}

/// Ways standard output can refuse what a program writes.
enum class BrokenOutput {
  kFullDevice,  // /dev/full: every write fails with "no space left"
  kClosed,      // no standard output at all
  kClosedPipe,  // a pipe nobody reads any more, SIGPIPE ignored so the write fails
};

/// Runs a shell command line whose standard output is broken in the way `how` says.
inline ProcessResult RunWithBrokenOutput(const std::string& command, BrokenOutput how) {
  switch (how) {
    case BrokenOutput::kFullDevice:
      return RunCommand(command + " >/dev/full");
    case BrokenOutput::kClosed:
      return RunCommand(command + " >&-");
    case BrokenOutput::kClosedPipe:
      break;
  }
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  close(fds[0]);
  const ProcessResult run = RunCommand("trap '' PIPE; " + command + " >&" + std::to_string(fds[1]));
  close(fds[1]);
  return run;
}

/// Expects the command line to fail with status 1 and `err` on standard error, in every
/// way of breaking its standard output.
inline void ExpectBrokenOutputReported(const std::string& command, const std::string& err) {
  for (const BrokenOutput how :
       {BrokenOutput::kFullDevice, BrokenOutput::kClosed, BrokenOutput::kClosedPipe}) {
    const ProcessResult run = RunWithBrokenOutput(command, how);
    EXPECT_EQ(run.status, 1) << command << ", way " << static_cast<int>(how);
    EXPECT_EQ(run.err, err) << command << ", way " << static_cast<int>(how);
  }
}

// Checks that `program` answers --version with its file name and `version`, and --help
// with its usage, also without a display.
inline void ExpectHelpAndVersion(const std::string& program, const std::string& version) {
  const std::string no_display = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  const std::string name = program.substr(program.rfind('/') + 1);
  const ProcessResult run_version = RunCommand(no_display + program + " --version");
  EXPECT_EQ(run_version.status, 0) << name;
  EXPECT_EQ(run_version.out, name + " " + version + "\n");
  const ProcessResult help = RunCommand(no_display + program + " --help");
  EXPECT_EQ(help.status, 0) << name;
  EXPECT_EQ(help.out.rfind("Usage: " + name + " ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos) << name;
  EXPECT_EQ(help.err, "") << name;
}

// Checks that `program`, started with a display that is set but not there, says which
// display it cannot open and ends with status 1, instead of aborting inside the toolkit.
inline void ExpectUnreachableDisplayReported(const std::string& program) {
  // A display number with no server's socket.
  int number = 4711;
  while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) ++number;
  std::string display = ":";
  display += std::to_string(number);
  const std::string name = program.substr(program.rfind('/') + 1);
  const ProcessResult run =
      RunCommand("env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=" + display + " " + program);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err.rfind(name + ": cannot open the display \"" + display + "\"\n", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("could not connect to display " + display), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("xvfb-run -a " + name), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Reinstalling"), std::string::npos) << run.err;
}

}  // namespace process_test
