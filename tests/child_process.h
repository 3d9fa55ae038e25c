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

namespace child_process {

/// Runs `action` in a child process and returns the text it returned, or "child died"
/// when it ended without answering.
inline std::string TextFromChild(const std::function<std::string()>& action) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string text = action();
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return text + "child died";
  return text;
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

}  // namespace child_process
#endif
