#pragma once
// Running a piece of a test in a forked child, so that it can change its own user or
// limits without touching the test process. The child's answer comes back as text.
// POSIX only: Windows has no fork, and its limits are set on job objects instead.
#if !defined(_WIN32)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace child_process {

/// What a child wrote into its pipe, and its wait status.
struct ChildEnd {
  std::string text;
  int status = 0;
};

/// Runs `action(fd)` in a child process that ends after it with status 0, `fd` being the
/// write end of a pipe whose contents come back.
inline ChildEnd RunChild(const std::function<void(int fd)>& action) {
  int fds[2];
  if (pipe(fds) != 0) return {"no pipe", -1};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    action(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  ChildEnd end;
  char buffer[256];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) end.text.append(buffer, got);
  close(fds[0]);
  waitpid(child, &end.status, 0);
  return end;
}

/// Runs `action` in a child process and returns the text it returned, or "child died"
/// when it ended without answering.
inline std::string TextFromChild(const std::function<std::string()>& action) {
  const ChildEnd end = RunChild([&](int fd) {
    const std::string text = action();
    if (write(fd, text.data(), text.size()) < 0) _exit(2);
  });
  if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0) return end.text + "child died";
  return end.text;
}

/// Sets the limit `resource` (RLIMIT_AS or RLIMIT_DATA) to `extra` bytes beyond what
/// the process maps now, as its /proc/self/status line `status_key` ("VmSize:" or
/// "VmData:") says. For a child: the limit cannot be raised again.
inline bool LimitBeyondNow(int resource, const std::string& status_key, std::size_t extra) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(status_key, 0) != 0) continue;
    const rlim_t limit = std::stoull(line.substr(status_key.size())) * 1024 + extra;
    const struct rlimit cap { limit, limit };
    return setrlimit(resource, &cap) == 0;
  }
  return false;
}

/// Runs work whose memory is checked before it starts under address-space limits of each
/// of `extras` bytes beyond what the process maps (each in a child of its own): `passes()`
/// is the check's answer there, `work()` the work, which returns "" when its result is
/// right. Returns one line for each limit where the check let the work through and it
/// then failed (ran out of memory on the way, or gave a wrong result), or where it ended
/// the child; "" when the outcome was always the check's.
inline std::string FailuresPastTheCheck(const std::vector<std::size_t>& extras,
                                        const std::function<bool()>& passes,
                                        const std::function<std::string()>& work) {
  std::string failures;
  for (const std::size_t extra : extras) {
    const std::string answer = TextFromChild([&]() -> std::string {
      if (!LimitBeyondNow(RLIMIT_AS, "VmSize:", extra)) return "no limit";
      if (!passes()) return "";
      try {
        return work();
      } catch (const platform::Exception& error) {
        return error.what();
      } catch (const std::exception& error) {
        return platform::ExceptionText(error);
      }
    });
    if (!answer.empty()) failures += std::to_string(extra >> 10) + " KiB: " + answer + "\n";
  }
  return failures;
}

}  // namespace child_process
#endif
