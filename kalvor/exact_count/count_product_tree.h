#pragma once
// The exact number of distinct subsequences of a word as one entry of a product of small
// integer matrices, one matrix per letter. Over few different letters this grows far more
// slowly with the length than counting letter by letter.

#include <cstddef>
#include <string_view>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_types.h"

namespace exact_count {

// Counts exactly by the product tree; the result has BigCountWidth(word.size()) limbs. Uses
// at most `max_threads` threads (0: as many as the process may run on), the calling thread
// among them; a thread that cannot be started is done without. For words longer than 1000
// letters, `progress` gets the maximum n once and then rising positions from 1001 up to n,
// in proportion to the work done, all from the calling thread; an error that a report raises
// stops the count and comes out of it once its threads are done. Raises
// platform::EOutOfMemory before starting when the work would not fit in memory.
BigNumber CountByProductTree(std::string_view word, const TCountProgress& progress,
                             int max_threads);

// Bytes of working memory the product tree takes at most for `word` on `threads` threads.
std::size_t ProductTreeMemory(std::string_view word, int threads);

// The number of different bytes in `word`.
std::size_t DifferentLetters(std::string_view word);

// Whether the product tree counts a word of `n` letters over `different` different letters
// faster than the letter-by-letter count.
bool ProductTreeIsFaster(std::size_t n, std::size_t different);

// ProductTreeIsFaster for the length of `word` and its number of different letters, reading
// no more of the word than that needs.
bool ProductTreeIsFaster(std::string_view word);

}  // namespace exact_count
