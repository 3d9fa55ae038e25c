#pragma once
// The products of a full segment of the product tree in pairs: its numbers commute, so
// each entry of a row times a matrix is a sum of products of pairs of sums,
//
//     a0·b0 + a1·b1 = (a0 + b1)·(a1 + b0) − a0·a1 − b1·b0,
//
// where a0·a1 depends on the row alone and b1·b0 on the column alone, each found once for
// all the entries that share it. A full segment's (σ + 1) × σ entries over σ letters take
// (σ + 1)·σ·⌈σ/2⌉ + (2σ + 1)·⌊σ/2⌋ products instead of (σ + 1)·σ²: over 4 letters 58
// instead of 72 (and 63 with Strassen–Winograd's seven half-size products), over 2 11
// instead of 12, over 3 31 instead of 36. Every product is of two numbers of the
// children's size, and all of them are independent, so they run side by side.

#include <cstddef>
#include <vector>

#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/gmp_number.h"

namespace exact_count {

/// Whether the products of a full segment over `sigma` letters whose entries have `limbs`
/// limbs go in pairs (PairedProduct) rather than one by one.
bool PairedProductPays(std::size_t sigma, std::size_t limbs);

/// The products PairedProduct runs for `rows` rows of `k` entries times a k×`cols` matrix.
std::size_t PairedProducts(std::size_t rows, std::size_t k, std::size_t cols);

/// c[i][j] := the sum over m of a[i][m] · b[m·cols + j], for the rows a[i] of `k` entries
/// each and the k×cols matrix b stored row by row; c[i] are rows of `cols` entries, none
/// of them an operand. The entries have up to `limbs` limbs; the products run as items of
/// `loop` on `share` threads.
void PairedProduct(const std::vector<const Mpz*>& a, std::size_t k, const Mpz* b, std::size_t cols,
                   const std::vector<Mpz*>& c, std::size_t limbs, std::size_t share,
                   const ProductLoop& loop);

}  // namespace exact_count
