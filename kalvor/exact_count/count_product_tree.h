#pragma once
// The exact number of distinct subsequences of a word as one entry of a product of small
// integer matrices, one matrix per letter. Over few different letters this grows far more
// slowly with the length than counting letter by letter.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_types.h"
#include "kalvor/exact_count/gmp_memory.h"

namespace exact_count {

// Counts `word`, whose letters are `letters`, exactly by the product tree; the result has
// BigCountWidth(word.size()) limbs. Uses at most `usable_threads` threads, the calling thread
// among them, as many as the work pays for (ProductTreeThreads); a thread that cannot be
// started is done without. For words longer than 1000 letters, `progress` gets the maximum n
// once and then rising positions from 1001 up to n, in proportion to the work done, all from
// the calling thread; an error that a report raises stops the count and comes out of it once
// its threads are done. Raises platform::EOutOfMemory before starting when the work would not
// fit in memory. `word_read`, when set, is called once every leaf has read its letters, from
// the thread that read the last: nothing reads the word after that.
BigNumber CountByProductTree(std::string_view word, const Letters& letters,
                             const TCountProgress& progress, std::size_t usable_threads,
                             const std::function<void()>& word_read = {});

// The work model of the whole count: the tree and, at the end, its decimal conversion.
struct TreeCountWork {
  std::uint64_t conversion, total;
};
TreeCountWork WorkOfTree(std::size_t n, std::size_t sigma);

// The most bits an entry of the matrix of a segment of `letters` letters over `different`
// can have, whatever the letters: the count of a word of one letter more at most, which is
// largest for the letters in turn.
std::size_t ProductTreeEntryBits(std::size_t letters, std::size_t different);

// Bytes of scratch one product of the tree takes beside its operands and its result, for
// operands of `limbs_a` and `limbs_b` limbs: the temporary that a product added to a sum
// is formed in and the multiplication's own working memory.
std::uint64_t ProductScratchBytes(std::size_t limbs_a, std::size_t limbs_b);

// The threads of each of `count` products of `limbs`-limb factors side by side on `share`
// threads in the tree: the share divided among them, rounded up, where they are fewer than
// the threads and large enough for FLINT's pool; else 1. Rounded up, since FLINT's pool
// hands out only threads that are free: a product given one too many takes it only where
// one idles, while one left with a single thread (GMP's) holds up its node.
std::size_t TreeItemThreads(std::size_t count, std::size_t limbs, std::size_t share);

// Bytes of the numbers (GMP's, its scratch included) that the product tree holds at once at
// most for a word of n letters over `different` on `threads` threads: its own peak, or after
// it, that of the decimal conversion. The model of the peak level by level that the memory
// need is built on.
std::uint64_t ProductTreeNumbersPeak(std::size_t n, std::size_t different, std::size_t threads);
// The part of that peak while the tree runs, before its decimal conversion.
std::uint64_t ProductTreeOwnPeak(std::size_t n, std::size_t different, std::size_t threads);

// Bytes that malloc's arenas may hold during the tree's count, freed or not: blocks of
// kSystemBlockBytes or more go back to the system, and the rest are the numbers of the
// segments below that size the threads work in.
std::uint64_t ProductTreeArenaBytes(std::size_t n, std::size_t different, std::size_t threads);

// Bytes of large blocks that the product tree keeps for reuse once freed (gmp_memory.h),
// part of its memory below.
std::uint64_t ProductTreeKeptBytes(std::size_t n, std::size_t different, std::size_t threads);

// Bytes of working memory the product tree takes at most for a word of n letters over
// `different` on `threads` threads, the helpers' stacks included.
std::uint64_t ProductTreeMemory(std::size_t n, std::size_t different, std::size_t threads);

// What CountByProductTree checks before it starts, on the threads it would use of
// `usable_threads`: its memory and the reserve for GMP (gmp_memory.h).
TCountNeed ProductTreeNeed(std::size_t n, std::size_t different, std::size_t usable_threads);

}  // namespace exact_count
