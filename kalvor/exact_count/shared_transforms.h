#pragma once
// A matrix product C = A · B of big numbers with each entry transformed once. The tree's
// full nodes take each entry of A and B into several products, and an FFT product is two
// forward transforms, pointwise products and one inverse: here every entry of A and B gets
// one forward transform, each entry of C the sum of its pointwise products in the
// transform domain, and one inverse transform. Over 4 letters a full node's (x; Q_l) Q_r
// takes 56 transforms instead of 3 · 72.
//
// The transform is FLINT 2.9's matrix Fourier form of its truncated Schönhage–Strassen
// transform (the one its own product takes from depth 11): its outer passes (the columns,
// and the sqrt 2 layer) are FLINT's own, on its pool where an entry has several threads;
// its rows are done here, one row of every entry at a time, so that a row's forward
// transforms, the pointwise sums and the inverse transforms of the results' row run while
// the row is in the cache, and all threads share the rows however few entries there are.
// A product holds all of B's transforms and one row of A's, whose place C's row takes once
// it is summed. Only where FLINT is there (large_product.h); its allocations and the
// transforms' go through the count's allocation functions, the transforms' coefficients
// carved out of blocks that are kept from node to node (piece_arena.h).

#include <cstddef>
#include <cstdint>

#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/gmp_number.h"

namespace exact_count {

/// Whether a rows×inner by inner×cols product of factors of up to `limbs` limbs takes the
/// shared transforms: FLINT is there and the size is in the measured range for `inner`
/// (count_tuning.h, or from the least limbs a TSharedTransformsFrom holds), from further
/// up where A is a row or B a column (fewer transforms saved).
bool SharedTransformsPay(std::size_t rows, std::size_t inner, std::size_t cols, std::size_t limbs);

/// Whether such a product of factors of `limbs` limbs or fewer may take them (for the
/// memory model, which bounds the factors' sizes from above).
bool SharedTransformsMayPay(std::size_t rows, std::size_t inner, std::size_t cols,
                            std::size_t limbs);

/// Where SharedTransformsMayPay holds for factors of up to `limbs` limbs: the least limbs
/// of the factor that decides from which such a product takes the shared transforms, so
/// that whenever it does not, that factor is below them; 0 where it may also decline them
/// for a factor of up to `limbs` limbs above that (an upper bound below `limbs`).
std::size_t SharedTransformsDeclineBelow(std::size_t rows, std::size_t inner, std::size_t cols,
                                         std::size_t limbs);

/// Bytes the shared transforms of a rows×inner by inner×cols product of factors of up to
/// `limbs` limbs take beside its operands and results, on `threads` threads: the
/// transforms it holds at once and each thread's scratch.
std::uint64_t SharedTransformsMemory(std::size_t rows, std::size_t inner, std::size_t cols,
                                     std::size_t limbs, std::size_t threads);

/// C := A B, A rows×inner and B inner×cols given as pointers to their entries row by row,
/// C rows×cols likewise, none of them one of A's or B's; the entries of A and B
/// non-negative (else, and without FLINT, the products one by one). On `share` threads
/// through `loop`.
void SharedTransformProduct(const Mpz* const* a, const Mpz* const* b, Mpz* const* c,
                            std::size_t rows, std::size_t inner, std::size_t cols,
                            std::size_t share, const ProductLoop& loop);

/// For tests and benchmarks: while alive, the shared transforms pay from `limbs` limbs for
/// every inner size, with no upper bound (where FLINT is there); 0 turns them off.
class TSharedTransformsFrom {
 public:
  explicit TSharedTransformsFrom(std::size_t limbs);
  ~TSharedTransformsFrom();
  TSharedTransformsFrom(const TSharedTransformsFrom&) = delete;
  TSharedTransformsFrom& operator=(const TSharedTransformsFrom&) = delete;

 private:
  std::size_t old_;
};

}  // namespace exact_count
