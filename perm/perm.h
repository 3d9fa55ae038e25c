#pragma once
// Enumeration routines shared by both programs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/string_list.h"

/// A dynamic sequence of unsigned 32-bit values, zero-filled when created.
using TPermutation = std::vector<std::uint32_t>;

/// Called once per subset with the selected values (in source order) and the caller's
/// list; returns false to stop the enumeration. The values are valid only during the
/// call and must not be kept or resized.
using TSubsequenceProc = bool (*)(const TPermutation& values, platform::TStringList& list);

/// The most values ForEachSubsequence takes: their subsets are numbered in 32 bits.
inline constexpr std::size_t kMaxSubsequenceValues = 31;

/// Calls `proc` for every subset of Source's positions, in counting order: bit i of the
/// subset number selects position i, numbers counting up from 0. More than
/// kMaxSubsequenceValues values are refused with EDivByZero before any call.
void ForEachSubsequence(TSubsequenceProc proc, const TPermutation& source,
                        platform::TStringList& list);

/// Advances `a` in place to the next arrangement in ascending lexicographic order
/// (values compared as unsigned). Returns false, leaving `a` unchanged, when `a` is
/// already the last (descending) arrangement.
///
/// Equal values are allowed: `a` then advances to the next distinct arrangement of the
/// same multiset, so that from the ascending arrangement every distinct arrangement
/// comes exactly once and the last one (non-increasing) returns false.
bool NextPermutation(TPermutation& a);

/// The position from which NextPermutation changes `a`: the last one whose value is
/// below its successor's (after it stands the longest non-increasing tail), or a.size()
/// when `a` is the last arrangement. Callers that keep state for the unchanged front
/// take it from here.
std::size_t NextPermutationPivot(const TPermutation& a);
