// The memory check itself, the same on every system; what is available is each
// system's own (memory.cpp, memory_windows.cpp).

#include <cstdint>

#include "platform/errors.h"
#include "platform/memory.h"

namespace platform {

void RequireMemory(std::uint64_t needed, std::size_t available) {
  if (needed > available) throw EOutOfMemory();
}

void RequireMemory(std::uint64_t needed) {
  // Reading the limits takes about 50 µs (a dozen /proc and cgroup files), as long as a
  // short count takes in all; a need this small is no more than any allocation of the
  // program may take unchecked, so a refusal of it would protect nothing.
  if (needed <= kUncheckedNeed) return;
  RequireMemory(needed, AvailableMemory());
}

std::size_t SizeInMemory(std::uint64_t size) {
  if (size > SIZE_MAX) throw EOutOfMemory();
  return static_cast<std::size_t>(size);
}

}  // namespace platform
