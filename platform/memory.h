#pragma once
// How much memory the process may still take. On Linux an allocation that outgrows
// memory rarely fails: the process is killed. Work that can grow large checks its need
// against this first and raises EOutOfMemory instead.

#include <cstddef>

namespace platform {

/// Bytes that can still be allocated without swapping or hitting the process's memory
/// limit: the smaller of the system's available memory and the cgroup's remaining limit.
std::size_t AvailableMemory();

/// Raises EOutOfMemory when `needed` bytes exceed `available`.
void RequireMemory(std::size_t needed, std::size_t available);
/// The same against AvailableMemory().
void RequireMemory(std::size_t needed);

}  // namespace platform
