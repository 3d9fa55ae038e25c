#pragma once
// Hints to the system about large blocks of memory: they only speed up, and where the
// system cannot follow them they do nothing.

#include <cstddef>
#include <vector>

namespace platform {

/// Asks for the whole large pages (2 MiB) within [block, block + bytes) to be large
/// pages, where the system has them: work that touches a large block all over misses the
/// address cache on most accesses with small pages.
void AdviseLargePages(void* block, std::size_t bytes);

/// Maps the `part`-th of `parts` equal parts of the whole pages within [block, block +
/// bytes) now, where the system can, so that several threads can share the first touches
/// of a block that one of them would otherwise take while the others wait.
void MapPagesNow(void* block, std::size_t bytes, std::size_t part, std::size_t parts);

/// A block of memory that is about to be freed.
struct TDyingBlock {
  const void* data;
  std::size_t bytes;
};

/// Gives the whole pages of blocks that are about to be freed back to the system, on up
/// to `threads` threads, where the system can: freeing hundreds of megabytes of small
/// pages takes a tenth of a second and more on the one thread that frees them, under a
/// lock that several threads freeing would only queue for, while giving pages back runs
/// side by side, and what is left to free then goes fast. Their contents are lost.
void ReleasePages(const std::vector<TDyingBlock>& blocks, unsigned threads);

}  // namespace platform
