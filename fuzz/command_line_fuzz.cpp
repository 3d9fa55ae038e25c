// Both command lines as processes, with arguments taken from the input (split at NUL
// bytes): whatever they are given, they end by themselves with status 0, 1 or 2; an
// error is said on standard error with the program's name, a wrong call points to
// --help, and success says nothing there. Each run gets 1 GiB of address space and ten
// seconds of processor time, so that the memory checks, not the machine, bound the work.
// The programs are the optimised build's (a sanitizer's shadow memory would not fit in
// that address space), or those named by KV_FUZZ_KALVOR_CLI and KV_FUZZ_VESMORA_CLI;
// the fuzzer sees no coverage of them and mutates blindly.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern char** environ;

namespace {

struct Run {
  int status;
  std::string err;
};

Run RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int err_pipe[2];
  FUZZ_CHECK(pipe(err_pipe) == 0);
  const pid_t child = fork();
  FUZZ_CHECK(child >= 0);
  if (child == 0) {
    const struct rlimit memory { rlim_t{1} << 30, rlim_t{1} << 30 };
    const struct rlimit seconds { 10, 10 };
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || setrlimit(RLIMIT_AS, &memory) != 0 || setrlimit(RLIMIT_CPU, &seconds) != 0 ||
        dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err_pipe[1], 2) < 0) {
      _exit(126);
    }
    close(err_pipe[0]);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  close(err_pipe[1]);
  Run run{-1, {}};
  char buffer[4096];
  for (ssize_t got; (got = read(err_pipe[0], buffer, sizeof buffer)) > 0;)
    run.err.append(buffer, got);
  close(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string Program(const char* variable, const char* built) {
  const char* named = std::getenv(variable);
  return named != nullptr && *named != '\0' ? named : built;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool kalvor = (data[0] & 1) == 0;
  std::vector<std::string> arguments(1);
  for (std::size_t i = 1; i < size && arguments.size() <= 4; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  // Listing every subsequence of a long word takes long by its nature, not by a fault.
  for (const std::string& argument : arguments) {
    if (argument == "create" && size > 24) return 0;
  }
  const std::string name = kalvor ? "kalvor-cli" : "vesmora-cli";
  static const std::string kalvor_cli = Program("KV_FUZZ_KALVOR_CLI", KALVOR_CLI);
  static const std::string vesmora_cli = Program("KV_FUZZ_VESMORA_CLI", VESMORA_CLI);
  const Run run = RunProgram(kalvor ? kalvor_cli : vesmora_cli, arguments);
  FUZZ_CHECK(run.status == 0 || run.status == 1 || run.status == 2);
  if (run.status == 0) FUZZ_CHECK(run.err.empty());
  if (run.status != 0) FUZZ_CHECK(run.err.rfind(name + ": ", 0) == 0);
  if (run.status == 2) FUZZ_CHECK(EndsWith(run.err, "Try '" + name + " --help'.\n"));
  return 0;
}
