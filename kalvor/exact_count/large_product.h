#pragma once
// The product of two big numbers on several threads. GMP multiplies on the calling thread
// alone; from about 10^5 limbs FLINT's FFT (a truncated Schönhage–Strassen transform with
// the square root of 2 trick, and from 2^18 limbs the matrix Fourier form whose rows,
// columns and pointwise products its pool of threads shares) is as fast on one thread and
// from a few 10^5 limbs scales with the threads. Below the measured threshold GMP stays,
// above it FLINT.
//
// FLINT's library is loaded at the first product that needs it, not with the program (it
// would cost every start milliseconds); where it is missing, GMP multiplies everything.
// FLINT's allocations go through the count's allocation functions (gmp_memory.h): a
// failure draws on the reserve and marks the count short, never an abort. FLINT's own
// thread pool ignores a thread that fails to start and waits for it for ever; its threads
// are therefore started here, once, by the platform's checked start: a thread the system
// refuses leaves the pool smaller, and products take the threads the pool has free (fewer
// or none when other products hold them), never a wait for one that is busy or missing.

#include <gmp.h>

#include <cstddef>

namespace exact_count {

/// Whether FLINT is there: built with it (the build option KV_WITH_FLINT) and its library
/// loaded (on the first call); without it GMP multiplies every product on the calling
/// thread and the pool has no threads.
bool LargeProductHasFft();

/// Whether a product of `a_limbs` by `b_limbs` limbs on `threads` threads goes to FLINT.
bool LargeProductUsesFft(std::size_t a_limbs, std::size_t b_limbs, unsigned threads);

/// GMP's scratch for a product of `a_limbs` by `b_limbs` limbs: measured at most 3.2
/// times the product's bytes (its FFT's pieces and their wrap-around), 4 times taken.
inline std::size_t GmpProductMemory(std::size_t a_limbs, std::size_t b_limbs) {
  return 4 * (a_limbs + b_limbs) * sizeof(mp_limb_t) + (std::size_t{64} << 10);
}

/// Bytes a product of `a_limbs` by `b_limbs` limbs on `threads` threads takes beside its
/// operands and its result: FLINT's or GMP's scratch space, and for FLINT the stacks of
/// its pool's threads (counted whether or not the pool has started: a check then holds in
/// either case). Measured; large_product_test checks it against the peak.
std::size_t LargeProductMemory(std::size_t a_limbs, std::size_t b_limbs, unsigned threads);

/// Bytes `at_once` such products take side by side on `threads` threads in all (each on
/// its part of them): each one's scratch, and the pool's stacks once.
std::size_t LargeProductsMemory(std::size_t a_limbs, std::size_t b_limbs, unsigned threads,
                                std::size_t at_once);

/// r := a · b, on up to `threads` threads, the calling thread among them. r may be a or b.
void LargeProduct(mpz_ptr r, mpz_srcptr a, mpz_srcptr b, unsigned threads);

/// {r, a_limbs + b_limbs} := {a, a_limbs} · {b, b_limbs}, both at least 1 limb; r
/// overlaps neither.
void LargeProductLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t a_limbs, const mp_limb_t* b,
                       std::size_t b_limbs, unsigned threads);

/// As LargeProductLimbs, always by FLINT's FFT (by GMP only below 64 limbs in all, where
/// FLINT's transform has no size, and without FLINT): for benchmarks and tests that set
/// the threshold.
void FftProductLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t a_limbs, const mp_limb_t* b,
                     std::size_t b_limbs, unsigned threads);

/// r := a · b as LargeProduct, but from kLargeProductPiecesLimbs limbs of the smaller
/// factor on and on kLargeProductPiecesThreads threads or more cut into pieces (three of
/// half the size by Karatsuba's identity, or two where one factor is twice the other)
/// that run side by side on shares of the threads, each cut again while it may. r may be
/// a or b.
void LargeProductInPieces(mpz_ptr r, mpz_srcptr a, mpz_srcptr b, unsigned threads);

/// Where LargeProductInPiecesLimbs cuts, in limbs of the shorter factor: a factor half as
/// long again as the other or more alone from `halves_limbs`, both from `pieces_limbs`.
/// Zeros: the tuned sizes (kLargeProductHalvesLimbs, kLargeProductPiecesLimbs); tests set
/// small ones.
struct ProductPieces {
  std::size_t halves_limbs = 0;
  std::size_t pieces_limbs = 0;
  /// Both, and in three below `pieces_limbs`, from this many limbs where the product
  /// would run on one thread or has many (kLargeProductSmallPiecesLimbs).
  std::size_t small_limbs = 0;
};

/// As LargeProductInPieces, into limbs (both factors at least 1 limb); r overlaps
/// neither factor.
void LargeProductInPiecesLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t a_limbs,
                               const mp_limb_t* b, std::size_t b_limbs, unsigned threads,
                               ProductPieces sizes = {});

/// Bytes LargeProductInPieces takes beside its operands and its result, all its pieces at
/// once (as LargeProductMemory for one product).
std::size_t LargeProductInPiecesMemory(std::size_t a_limbs, std::size_t b_limbs, unsigned threads);

/// The threads of FLINT's pool that did start, beside the callers (for tests: after a
/// refused start). Starts the pool if it was not yet.
std::size_t LargeProductPoolThreads();

}  // namespace exact_count
