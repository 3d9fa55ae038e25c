#pragma once
// GMP's allocations during a count. GMP ends the process when an allocation fails, and its
// manual forbids both returning null and throwing through it, so nothing may fail there:
// the count checks every byte it and GMP take before it starts (GMP's numbers, its
// products' scratch space, its conversions, the threads' stacks), and holds a reserve on
// top, part of the same check. GMP allocates through functions that, should an allocation
// fail all the same (an estimate that fell short, memory taken by someone else meanwhile),
// release the reserve and try again, and mark the count as short of memory: it then stops
// at its next progress report with platform::EOutOfMemory. Only an allocation that still
// fails with the reserve gone ends the process, with the out-of-memory message and status
// 1, not an abort.

#include <cstddef>
#include <cstdint>

#include "kalvor/exact_count/count_types.h"
#include "platform/memory.h"

namespace exact_count {

/// For measuring GMP's peaks (tests, benchmarks): from now on, the bytes GMP holds at
/// once, at most, through the functions above (a scope installs them). FLINT's
/// allocations (large_product.h) go through the same functions and are counted with them.
void StartCountingGmpBytes();
std::size_t GmpPeakBytes();

/// The allocation functions GMP is given, for another library that multiplies for a
/// count (FLINT, which large_product.cpp installs them for): a failure releases the
/// reserves and marks the counts short, or ends the process as for GMP. Sizes as GMP
/// gives them (the bytes held before and after).
void* CountAllocate(std::size_t size);
void* CountReallocate(void* old, std::size_t old_size, std::size_t size);
void CountFree(void* p, std::size_t size);

/// The reserve held beside a count whose checked need is `need` bytes: an eighth of it,
/// at least 4 MiB.
std::uint64_t GmpReserveBytes(std::uint64_t need);

/// What a count checks before it starts: the bytes its work takes at most, and the reserve
/// held for GMP beside them (0 where GMP does not multiply).
struct TCountNeed {
  std::uint64_t work = 0;
  std::uint64_t reserve = 0;
  std::uint64_t kept = 0;  ///< of `work`: freed blocks kept for reuse (TGmpBlockKeeping)
  std::uint64_t Total() const { return work + reserve; }
};

/// The need of work that multiplies in GMP: `work`, and GmpReserveBytes(work) beside it.
TCountNeed WithGmpReserve(std::uint64_t work);

/// The least block that TGmpBlockKeeping keeps. Blocks of exactly this size, taken through
/// CountAllocate and given back through CountFree, serve one another: storage carved out
/// of them (the shared transforms' coefficients) is taken again from block to block
/// whatever its size, where blocks of other sizes are fresh pages.
inline constexpr std::size_t kKeptBlockBytes = std::size_t{8} << 20;

/// From this size the count's blocks come from the system and go back to it when freed
/// (platform::FixSystemBlockSize, which the tree's count sets): malloc keeps freed memory
/// only of smaller blocks, which the need counts (count_product_tree_need.cpp). Below it
/// the numbers take a few milliseconds to multiply, against some 0.1 ms to map and first
/// touch a block of this size.
inline constexpr std::size_t kSystemBlockBytes = std::size_t{1} << 20;

/// While alive, blocks of 8 MiB or more that GMP (or FLINT) frees are kept, up to `bytes`
/// in all (the oldest freed first when there are more), and given again to allocations of
/// their size up to a sixteenth less: freed, a large block goes back to the system, and
/// its next first touches cost as much as a product's share at the top of the tree (on a
/// virtual machine 0.4 s a gigabyte). Part of a checked need. Kept blocks are freed first
/// when an allocation fails.
class TGmpBlockKeeping {
 public:
  explicit TGmpBlockKeeping(std::uint64_t bytes);
  ~TGmpBlockKeeping();
  TGmpBlockKeeping(const TGmpBlockKeeping&) = delete;
  TGmpBlockKeeping& operator=(const TGmpBlockKeeping&) = delete;

 private:
  std::uint64_t bytes_;
};

/// While alive, GMP allocates through the functions above and a reserve of `bytes` is
/// held for it. Counts on several threads at once each hold their own; any failure
/// releases all of them and marks every count alive then.
class TGmpMemoryScope {
 public:
  explicit TGmpMemoryScope(std::uint64_t bytes);
  ~TGmpMemoryScope();
  TGmpMemoryScope(const TGmpMemoryScope&) = delete;
  TGmpMemoryScope& operator=(const TGmpMemoryScope&) = delete;

  /// Whether an allocation failed while this scope was alive and the reserve was used.
  bool Short() const;
  /// Raises platform::EOutOfMemory when Short().
  void ThrowIfShort() const;

  /// `progress` with a position report that first raises platform::EOutOfMemory when
  /// Short(), so that a count stops at its next report once GMP found the memory short.
  /// Refers to `progress` and to this scope, which must outlive it.
  TCountProgress StoppingWhenShort(const TCountProgress& progress) const;

  /// For GMP's allocation functions: releases the reserve of every scope alive and marks
  /// them short; whether there was any room to give.
  static bool ReleaseAll();

 private:
  platform::TMemoryReserve reserve_;
  TGmpMemoryScope* next_ = nullptr;
  bool short_ = false;  // guarded by the scopes' lock
};

}  // namespace exact_count
