#pragma once
// A matrix product C = A · B of big numbers with each entry transformed once. The tree's
// products take each entry of A and B into σ of them, and an FFT product is two forward
// transforms, pointwise products and one inverse: here every entry of A and B gets one
// forward transform (FLINT's truncated transform with the square root of 2 trick, on one
// thread, the entries side by side on the threads), each entry of C the sum of its σ
// pointwise products in the transform domain (the coefficients shared out among the
// threads), and one inverse transform. For a 4×4 product 48 transforms instead of 192.
// Only where FLINT is there (large_product.h); its allocations and the transforms' go
// through the count's allocation functions.

#include <cstddef>

#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/gmp_number.h"

namespace exact_count {

/// Whether a product whose entries of C each sum `inner` products of factors of up to
/// `limbs` limbs takes the shared transforms: FLINT is there and the size is in the
/// measured range for `inner` (count_tuning.h, or from the least limbs a
/// TSharedTransformsFrom holds).
bool SharedTransformsPay(std::size_t inner, std::size_t limbs);

/// Whether such a product of factors of `limbs` limbs or fewer may take them (for the
/// memory model, which bounds the factors' sizes from above).
bool SharedTransformsMayPay(std::size_t inner, std::size_t limbs);

/// Bytes the shared transforms of such a product take beside its operands and results:
/// `transforms` transforms (A's entries, B's and C's sums) and each of `threads` threads'
/// scratch, and FLINT's library.
std::size_t SharedTransformsMemory(std::size_t inner, std::size_t limbs, std::size_t transforms,
                                   std::size_t threads);

/// C := A B, A rows×inner and B inner×cols given as pointers to their entries row by row,
/// C rows×cols likewise; the entries of A and B non-negative (else, and without FLINT,
/// the products one by one). On `share` threads through `loop`.
void SharedTransformProduct(const Mpz* const* a, const Mpz* const* b, Mpz* const* c,
                            std::size_t rows, std::size_t inner, std::size_t cols,
                            std::size_t share, const ProductLoop& loop);

/// For tests: while alive, the shared transforms pay from `limbs` limbs for every inner
/// size, with no upper bound (where FLINT is there).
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
