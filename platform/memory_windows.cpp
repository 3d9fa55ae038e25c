#include <windows.h>
// psapi.h needs windows.h before it.
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "platform/errors.h"
#include "platform/memory.h"

namespace platform {

namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

std::size_t Clamp(DWORDLONG bytes) {
  return bytes >= kUnlimited ? kUnlimited : static_cast<std::size_t>(bytes);
}

std::size_t Remaining(ULONGLONG limit, ULONGLONG used) {
  return used >= limit ? 0 : Clamp(limit - used);
}

// The commit of the whole job, where the system can say (Windows 10 on); the MinGW
// headers lack the class and its record.
constexpr auto kJobObjectMemoryUsageInformation = static_cast<JOBOBJECTINFOCLASS>(28);
struct JobMemoryUsage {
  ULONG64 job_memory;
  ULONG64 peak_job_memory_used;
};

ULONGLONG ProcessCommit() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters) == 0) {
    return 0;
  }
  return counters.PrivateUsage;
}

// The system's memory status, or false where it cannot say. Asked one thread at a time:
// Wine keeps the status for a second and hands threads that ask while the first asker
// still fills it in a record of zeros with success, which reads as no memory at all (the
// parts of a count check their needs side by side). A status without physical memory is
// such a record, from a caller outside this lock, and is asked for again once it is
// filled in.
bool MemoryStatus(MEMORYSTATUSEX& status) {
  static std::mutex lock;
  const std::lock_guard held(lock);
  for (int attempt = 0; attempt < 100; ++attempt) {
    status = MEMORYSTATUSEX{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status) == 0) return false;
    if (status.ullTotalPhys != 0) return true;
    Sleep(1);
  }
  return false;
}

}  // namespace

std::size_t AddressSpaceRemaining() {
  MEMORYSTATUSEX status;
  if (!MemoryStatus(status)) return kUnlimited;
  return Clamp(status.ullAvailVirtual);
}

std::size_t JobMemoryRemaining() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // A null handle asks about the job the process is in; outside one the limits are 0.
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                nullptr) == 0) {
    return kUnlimited;
  }
  const DWORD flags = limits.BasicLimitInformation.LimitFlags;
  std::size_t smallest = kUnlimited;
  if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
    smallest = std::min(smallest, Remaining(limits.ProcessMemoryLimit, ProcessCommit()));
  }
  if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
    // Without the job's own figure, this process's commit is the least the job uses.
    JobMemoryUsage usage{};
    const ULONGLONG used = QueryInformationJobObject(nullptr, kJobObjectMemoryUsageInformation,
                                                     &usage, sizeof usage, nullptr) != 0
                               ? usage.job_memory
                               : ProcessCommit();
    smallest = std::min(smallest, Remaining(limits.JobMemoryLimit, used));
  }
  return smallest;
}

std::size_t AvailableMemory() {
  MEMORYSTATUSEX status;
  if (!MemoryStatus(status)) return JobMemoryRemaining();
  // Physical memory that is free or can be freed without paging, the commit the page
  // file still allows, and the process's address space not yet reserved.
  return std::min({Clamp(status.ullAvailPhys), Clamp(status.ullAvailPageFile),
                   Clamp(status.ullAvailVirtual), JobMemoryRemaining()});
}

// Committed, not touched: the commit counts against the system's and the job's limits
// and the address space against a 32-bit process's 2 GiB, while no physical memory is
// taken until the pages are written.
TMemoryReserve::TMemoryReserve(std::size_t bytes) {
  if (bytes == 0) return;
  void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) throw EOutOfMemory();
  block_ = block;
  bytes_ = bytes;
}

TMemoryReserve::~TMemoryReserve() { Release(); }

bool TMemoryReserve::Release() {
  if (block_ == nullptr) return false;
  VirtualFree(block_, 0, MEM_RELEASE);
  block_ = nullptr;
  return true;
}

void FixSystemBlockSize(std::size_t) {
  // The heap gives blocks beyond its fixed threshold from the system and frees them back.
}

}  // namespace platform
