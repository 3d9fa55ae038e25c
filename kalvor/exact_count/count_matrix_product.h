#pragma once
// The product tree's products: one product of two of its numbers on a share of the
// tree's threads, and the product of two square matrices of them (Strassen–Winograd while
// it pays), whose entries' products a caller-given loop spreads over its threads.

#include <cstddef>
#include <functional>

#include "kalvor/exact_count/gmp_number.h"

namespace exact_count {

/// out := x · y, on `threads` threads where the numbers are large enough for that to pay
/// (large_product.h), else by GMP on the calling thread.
void MulOn(Mpz& out, const Mpz& x, const Mpz& y, std::size_t threads);
/// out := out + x · y, likewise.
void AddMulOn(Mpz& out, const Mpz& x, const Mpz& y, std::size_t threads);

/// The threads of item `e` of `count` items whose products take factors of `limbs` limbs,
/// run side by side on `share` threads: the share divided among them where there are fewer
/// items than threads and each product can use several (FLINT's FFT), else 1 (the items
/// then run as tasks, one product per thread, as many at once as the threads).
std::size_t ItemThreads(std::size_t count, std::size_t limbs, std::size_t share, std::size_t e);

/// Runs fn(e, threads of e) for every e in [0, count), side by side where the numbers
/// (of `limbs` limbs) are large, on `share` threads in all.
using ProductLoop =
    std::function<void(std::size_t count, std::size_t limbs, std::size_t share,
                       const std::function<void(std::size_t e, std::size_t threads)>& fn)>;

/// C := A B, A rows×inner and B inner×cols given as pointers to their entries row by row,
/// C rows×cols likewise, one product at a time, the entries of C side by side on `share`
/// threads through `loop`.
void ProductsOneByOne(const Mpz* const* a, const Mpz* const* b, Mpz* const* c, std::size_t rows,
                      std::size_t inner, std::size_t cols, std::size_t share,
                      const ProductLoop& loop);

/// C := A B for m×m matrices stored row by row with the given strides, entries of up to
/// `limbs` limbs, on `share` threads through `loop`. While m is even and at least 4 and
/// the entries are large, Strassen–Winograd: seven products of half the size instead of
/// eight, for fifteen additions, which cost far less. For 2×2 the one product saved did
/// not pay for the additions that cannot run beside the products.
void MatMul(const Mpz* a, std::size_t as, const Mpz* b, std::size_t bs, Mpz* c, std::size_t cs,
            std::size_t m, std::size_t limbs, std::size_t share, const ProductLoop& loop);

}  // namespace exact_count
