/*
 * Tells Linux how to back a block with memory: one function asks for huge pages, the other has one
 * part's pages mapped at once. Both ignore madvise's result and do nothing where its flag is not
 * defined.
 */
#include "platform/large_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

void AdviseLargePages(void* block, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  // Rounds the start up and the end down, staying inside the block: 1 MiB to 5 MiB leaves 2 to 4.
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
  // Multiplying before dividing makes neighbouring parts meet: ten pages in three parts split at 3
  // and 6. parts must not be zero.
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

}  // namespace platform
