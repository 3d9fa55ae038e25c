#include "platform/memory.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_read.h"

namespace platform {

namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
constexpr unsigned long long kV1NoLimit = 1ULL << 62;

// The content of a small system file, or nothing when it is not there (no /proc, no such
// cgroup file, no permission): then its limit does not apply. A file that cannot be
// opened because the process has no descriptor left is another matter: the limit may well
// apply, and the check cannot tell, so the real cause is raised (code 4, too many open
// files) instead of passing a need unchecked or refusing it as out of memory.
std::optional<std::string> ReadSystemFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) throw EInOutError(InOutCodeOfErrno(errno));
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

std::istringstream SystemFileStream(const std::string& path) {
  return std::istringstream(ReadSystemFile(path).value_or(""));
}

// The value of a "Key: value kB" line of a /proc file, in bytes.
std::size_t ProcKilobytes(const char* path, const std::string& wanted) {
  std::istringstream in = SystemFileStream(path);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, wanted.size(), wanted) != 0) continue;
    std::istringstream value(line.substr(wanted.size()));
    std::size_t kilobytes = 0;
    if (value >> kilobytes) return kilobytes * 1024;
  }
  return kUnlimited;
}

// A file that holds one number, or "max"; anything unreadable counts as no limit.
std::size_t ReadNumber(const std::string& path) {
  std::istringstream in = SystemFileStream(path);
  std::string text;
  if (!(in >> text) || text == "max") return kUnlimited;
  try {
    // cgroup v1 writes "no limit" as the largest page-aligned 63-bit number.
    const unsigned long long value = std::stoull(text);
    if (value >= kV1NoLimit) return kUnlimited;
    return static_cast<std::size_t>(value);
  } catch (...) {
    return kUnlimited;
  }
}

std::size_t Remaining(std::size_t limit, std::size_t used) {
  if (limit == kUnlimited) return kUnlimited;
  if (used == kUnlimited || used >= limit) return 0;
  return limit - used;
}

std::size_t LimitRemaining(int resource, const char* status_key) {
  struct rlimit limit {};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  return Remaining(static_cast<std::size_t>(limit.rlim_cur),
                   ProcKilobytes("/proc/self/status", status_key));
}

// Mount points in mountinfo write a space, tab, newline and backslash as octal escapes.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

struct CgroupMount {
  std::string root;   // the cgroup path that is mounted
  std::string point;  // where it is mounted
};

// The memory cgroup mounts: the v2 hierarchy and the v1 hierarchy with the memory
// controller, if mounted.
void FindMounts(const std::string& root, CgroupMount& v2, CgroupMount& v1) {
  std::istringstream in = SystemFileStream(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, mount_root, point, field;
    fields >> id >> parent >> device >> mount_root >> point;
    while (fields >> field && field != "-") {
    }
    std::string type, source, options;
    fields >> type >> source >> options;
    if (type == "cgroup2" && v2.point.empty()) {
      v2 = {Unescape(mount_root), Unescape(point)};
    } else if (type == "cgroup" && v1.point.empty()) {
      std::istringstream list(options);
      for (std::string option; std::getline(list, option, ',');) {
        if (option == "memory") v1 = {Unescape(mount_root), Unescape(point)};
      }
    }
  }
}

// The smallest room left from the process's cgroup `path` up to the top of its mount.
std::size_t RemainingUpTo(const std::string& root, const CgroupMount& mount, std::string path,
                          const char* limit_file, const char* usage_file) {
  if (mount.point.empty() || path.empty()) return kUnlimited;
  // Inside a cgroup namespace or a container the mount shows a part of the hierarchy.
  if (mount.root != "/") {
    const bool inside = path.compare(0, mount.root.size(), mount.root) == 0 &&
                        (path.size() == mount.root.size() || path[mount.root.size()] == '/');
    if (inside) {
      path.erase(0, mount.root.size());
    } else {
      path.clear();
    }
  }
  std::size_t smallest = kUnlimited;
  while (true) {
    const std::string folder = root + mount.point + (path == "/" ? "" : path);
    // The usage is read only under a limit: it is the slower read of the two.
    const std::size_t limit = ReadNumber(folder + "/" + limit_file);
    if (limit != kUnlimited) {
      smallest = std::min(smallest, Remaining(limit, ReadNumber(folder + "/" + usage_file)));
    }
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path.size() <= 1) break;
    path.erase(slash == 0 ? 1 : slash);
  }
  return smallest;
}

// Where the process's memory cgroups are: their paths and the hierarchies' mounts.
struct CgroupPlaces {
  std::string v2_path, v1_path;
  CgroupMount v2, v1;
};

CgroupPlaces FindCgroupPlaces(const std::string& root) {
  // Lines are "hierarchy:controllers:path"; v2 is hierarchy 0 with no controllers.
  CgroupPlaces places;
  std::istringstream in = SystemFileStream(root + "/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      places.v2_path = path;
      continue;
    }
    std::istringstream list(controllers);
    for (std::string controller; std::getline(list, controller, ',');) {
      if (controller == "memory") places.v1_path = path;
    }
  }
  FindMounts(root, places.v2, places.v1);
  return places;
}

std::size_t RemainingIn(const std::string& root, const CgroupPlaces& places) {
  return std::min(RemainingUpTo(root, places.v2, places.v2_path, "memory.max", "memory.current"),
                  RemainingUpTo(root, places.v1, places.v1_path, "memory.limit_in_bytes",
                                "memory.usage_in_bytes"));
}

}  // namespace

std::size_t AddressSpaceRemaining() {
  return std::min(LimitRemaining(RLIMIT_AS, "VmSize:"), LimitRemaining(RLIMIT_DATA, "VmData:"));
}

std::size_t CgroupMemoryRemaining(const std::string& root) {
  if (root.empty()) {
    // Reading where the cgroups are took most of the check's time (mountinfo alone is a
    // long read), and a process's cgroups and mounts stay where they are; the limits
    // and usage are read afresh every time.
    static const CgroupPlaces places = FindCgroupPlaces(root);
    return RemainingIn(root, places);
  }
  return RemainingIn(root, FindCgroupPlaces(root));
}

std::size_t AvailableMemory() {
  return std::min({ProcKilobytes("/proc/meminfo", "MemAvailable:"), AddressSpaceRemaining(),
                   CgroupMemoryRemaining()});
}

TMemoryReserve::TMemoryReserve(std::size_t bytes) {
  if (bytes == 0) return;
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw EOutOfMemory();
  block_ = block;
  bytes_ = bytes;
}

TMemoryReserve::~TMemoryReserve() { Release(); }

bool TMemoryReserve::Release() {
  if (block_ == nullptr) return false;
  ::munmap(block_, bytes_);
  block_ = nullptr;
  return true;
}

void FixSystemBlockSize(std::size_t bytes) {
#if defined(__GLIBC__)
  // Fails only for a size beyond the 32 MiB that glibc allows: then it stays as it was.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes, std::size_t{32} << 20)));
#else
  (void)bytes;  // another C library keeps its own rule
#endif
}

}  // namespace platform
