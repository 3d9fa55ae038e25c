/*
 * Tells the kernel how to treat big blocks through madvise, whose result is ignored, so a refused
 * hint changes nothing for the caller. Each function first rounds the block inward to whole pages,
 * leaving the bytes at either edge alone. MapPagesNow handles one share per call and leaves the
 * threading to its caller, while ReleasePages cuts the blocks up and runs the threads itself.
 */
#include "platform/large_pages.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/threads.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

void AdviseLargePages(void* block, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  // The start rounds up and the end down: 6 MiB starting at 3 MiB give the range 4 to 8 MiB. A
  // block without a whole large page ends with end <= first.
  const std::uintptr_t first = (address + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t end = (address + bytes) & ~(kLarge - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void MapPagesNow(void* block, std::size_t bytes, std::size_t part, std::size_t parts) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (address + page - 1) & ~(page - 1);
  const std::uintptr_t end = (address + bytes) & ~(page - 1);
  if (end <= first) return;
  const std::uintptr_t pages = (end - first) / page;
  // Multiplying before dividing makes each part end where the next begins: 10 pages in 4 parts
  // split at 0, 2, 5, 7 and 10. `parts` must not be 0.
  const std::uintptr_t from = first + pages * part / parts * page;
  const std::uintptr_t to = first + pages * (part + 1) / parts * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
  (void)part;
  (void)parts;
#endif
}

void ReleasePages(const std::vector<TDyingBlock>& blocks, unsigned threads) {
#if defined(MADV_DONTNEED)
  // Parts large enough that a thread's start is worth it, and below this in all a block
  // is freed as it is.
  constexpr std::uintptr_t kPart = std::uintptr_t{32} << 20;
  struct Part {
    std::uintptr_t from, to;
  };
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::vector<Part> parts;
  for (const TDyingBlock& block : blocks) {
    const auto address = reinterpret_cast<std::uintptr_t>(block.data);
    const std::uintptr_t first = (address + page - 1) & ~(page - 1);
    const std::uintptr_t end = (address + block.bytes) & ~(page - 1);
    // Also skips a block lying inside one page, where end is below first.
    for (std::uintptr_t from = first; from + page <= end; from += kPart) {
      parts.push_back({from, std::min(end, from + kPart)});
    }
  }
  if (parts.size() < 2 || threads < 2) return;
  ForEachItem(parts.size(), threads, [&](std::size_t p) {
    madvise(reinterpret_cast<void*>(parts[p].from), parts[p].to - parts[p].from, MADV_DONTNEED);
  });
#else
  (void)blocks;
  (void)threads;
#endif
}

}  // namespace platform
