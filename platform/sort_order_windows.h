#pragma once
// What the sort order on Windows and the list's sort there share.

#include <windows.h>

namespace platform {

// Case ignored, as the system's own lists ignore it. The list's sort makes its keys with
// the same flags as the comparison, so that they come out in the same order.
inline constexpr DWORD kSortFlags = NORM_IGNORECASE;

}  // namespace platform
