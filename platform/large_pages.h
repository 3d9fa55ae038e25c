#pragma once
// Hints to the system about large blocks of memory: both only speed up, and where the
// system cannot follow them they do nothing.

#include <cstddef>

namespace platform {

/// Asks for the whole large pages (2 MiB) within [block, block + bytes) to be large
/// pages, where the system has them: work that touches a large block all over misses the
/// address cache on most accesses with small pages.
void AdviseLargePages(void* block, std::size_t bytes);

/// Maps the `part`-th of `parts` equal parts of the whole pages within [block, block +
/// bytes) now, where the system can, so that several threads can share the first touches
/// of a block that one of them would otherwise take while the others wait.
void MapPagesNow(void* block, std::size_t bytes, std::size_t part, std::size_t parts);

}  // namespace platform
