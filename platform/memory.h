#pragma once
// How much memory the process may still take. On Linux an allocation that outgrows
// memory rarely fails: the process is killed. Work that can grow large checks its need
// against this first and raises EOutOfMemory instead.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/// Bytes that can still be allocated without swapping or hitting a limit of the
/// process: the smallest of the system's available memory, what the address-space and
/// data limits leave beside the memory already mapped, and what the memory cgroups of
/// the process leave. Raises EInOutError (code 4) when the files that say so cannot be
/// opened for want of a free descriptor: the limits could not be checked. On Windows:
/// the smallest of the physical memory available, the commit the system can still give,
/// the address space left and the job's limits.
std::size_t AvailableMemory();

/// Bytes the process's RLIMIT_AS and RLIMIT_DATA still leave, given the address space
/// and data it already maps; SIZE_MAX when neither is set. On Windows: the process's
/// address space not yet reserved (what bounds a 32-bit process to 2 GiB).
std::size_t AddressSpaceRemaining();

#if defined(_WIN32)
/// Windows in place of the cgroups: what the limits of the process's job object (its
/// own memory and the whole job's) still leave; SIZE_MAX outside a job or without limits.
std::size_t JobMemoryRemaining();
#else

/// Bytes the memory cgroup the process is in, and each cgroup above it, still leave
/// (cgroup v2 and v1, found through /proc/self/cgroup and /proc/self/mountinfo);
/// SIZE_MAX when none has a limit. `root` is put before every path read, so a test can
/// stand a folder in for the system.
std::size_t CgroupMemoryRemaining(const std::string& root = "");
#endif

/// From now on, blocks of `bytes` or more come straight from the system and go back to it
/// when freed, so that freed memory the allocator keeps for reuse is only of blocks below
/// that size. glibc's malloc otherwise raises the size with every block of its own it
/// frees, up to 32 MiB, and keeps freed blocks below it in its arenas; fixed, it no longer
/// rises. On Windows the heap already gives blocks beyond its own fixed threshold (508 KiB
/// on 32-bit, 1016 KiB on 64-bit systems) from the system and back: nothing to do there.
void FixSystemBlockSize(std::size_t bytes);

// Needs are reckoned in 64 bits on every system: on a 32-bit one (2 GiB of address
// space) the need of a long word exceeds size_t, and cut to it, it would pass the check.

/// Raises EOutOfMemory when `needed` bytes exceed `available`.
void RequireMemory(std::uint64_t needed, std::size_t available);
/// Needs up to this size are not checked (see RequireMemory(std::uint64_t)).
constexpr std::size_t kUncheckedNeed = std::size_t{1} << 20;
/// The same against AvailableMemory(), for needs above kUncheckedNeed; a smaller need
/// passes unchecked, and its allocation reports a failure as std::bad_alloc.
void RequireMemory(std::uint64_t needed);

/// A 64-bit size of something memory is to hold, as a size_t. Where size_t is narrower
/// (32-bit systems), a size beyond it cannot be held at all: EOutOfMemory, never a size
/// cut short.
std::size_t SizeInMemory(std::uint64_t size);

/// Memory held back for work whose allocations must not fail: a library that ends the
/// process when one does (and may not be given an error instead) allocates through a
/// function that releases the reserve and tries again. The reserve is part of the need
/// that was checked, so releasing it only hands over room the check already counted.
/// Mapped, not touched: under an address-space or data limit it holds its room; in
/// physical memory it takes none.
class TMemoryReserve {
 public:
  explicit TMemoryReserve(std::size_t bytes);
  ~TMemoryReserve();
  TMemoryReserve(const TMemoryReserve&) = delete;
  TMemoryReserve& operator=(const TMemoryReserve&) = delete;
  /// Gives the room back; true the first time, when there was room to give. Calls from
  /// several threads at once are the caller's to keep apart.
  bool Release();

 private:
  void* block_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace platform
