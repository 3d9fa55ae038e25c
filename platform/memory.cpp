#include "platform/memory.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/errors.h"

namespace platform {

namespace {

std::size_t MemAvailableFromProc() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::size_t value = 0;
  std::string unit;
  while (in >> key >> value >> unit) {
    if (key == "MemAvailable:") return value * 1024;
  }
  return std::numeric_limits<std::size_t>::max();
}

std::size_t ReadNumber(const char* path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return std::numeric_limits<std::size_t>::max();
  try {
    return static_cast<std::size_t>(std::stoull(text));
  } catch (...) {
    return std::numeric_limits<std::size_t>::max();
  }
}

std::size_t CgroupRemaining() {
  const std::size_t limit = ReadNumber("/sys/fs/cgroup/memory.max");
  if (limit == std::numeric_limits<std::size_t>::max()) return limit;
  const std::size_t used = ReadNumber("/sys/fs/cgroup/memory.current");
  if (used == std::numeric_limits<std::size_t>::max() || used >= limit) return 0;
  return limit - used;
}

}  // namespace

std::size_t AvailableMemory() {
  const std::size_t system = MemAvailableFromProc();
  const std::size_t cgroup = CgroupRemaining();
  return system < cgroup ? system : cgroup;
}

void RequireMemory(std::size_t needed, std::size_t available) {
  if (needed > available) throw EOutOfMemory();
}

void RequireMemory(std::size_t needed) { RequireMemory(needed, AvailableMemory()); }

}  // namespace platform
