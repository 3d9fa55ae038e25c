#pragma once
// The exact number of distinct subsequences of a word, the empty one included, as a
// BigNumber.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_types.h"

/// Counts exactly; the result has BigCountWidth(word.size()) limbs. For words longer than
/// 1000 letters, `progress` gets the maximum n once before the work and then rising
/// positions from 1001 up to n, all from the calling thread; an error that a report raises
/// stops the count and comes out of it once its threads are done. When the system refuses a
/// thread, the count runs on those it has, down to the calling thread alone. Raises
/// platform::EOutOfMemory before starting when the numbers would not fit in memory.
BigNumber CountSubsequencesBig(std::string_view word, const TCountProgress& progress = {});
BigNumber CountSubsequencesBig(std::string_view word, const TCountProgress& progress,
                               const TCountOptions& options);

/// CountSubsequencesBig(word, progress) for a word that is of no use once counted, such as
/// a gigabyte read from a word file: its memory is given back as soon as the count has read
/// the last of it (before the largest products and the decimal conversion), and `word` is
/// left empty.
BigNumber CountSubsequencesBigReleasing(std::string& word, const TCountProgress& progress = {});

/// Bytes that CountSubsequencesBig(word, {}, options) checks for before it starts, by the
/// method it chooses: every byte it, its threads and GMP take, and a reserve for GMP.
std::uint64_t CountSubsequencesBigMemory(std::string_view word, const TCountOptions& options = {});
/// The same for a word of n letters over `different`, before the word is known, for the
/// checks while it is read; the word itself not included.
std::uint64_t CountSubsequencesBigMemory(std::size_t n, std::size_t different);
