// The large products cut into pieces that run side by side. FLINT's threaded transform
// scales poorly at 2^17 to 2^20 limbs (2 to 2.9 times one thread on 15 threads at 2^19):
// its threads share one transform and wait for each other at every stage. Cut by
// Karatsuba's identity into three products of half the size, each on a third of the
// threads, the work grows by half but the pieces do not wait for each other. An operand
// twice as long as the other or more is cut alone, into two products by the other with no
// more work than one.

#include <gmp.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/large_product.h"
#include "kalvor/exact_count/large_product_side.h"

namespace exact_count {

namespace {

using tuning::kLargeProductFourThreadsFftLimbs;
using tuning::kLargeProductHalvesLimbs;
using tuning::kLargeProductPiecesLimbs;
using tuning::kLargeProductPiecesThreads;
using tuning::kLargeProductSmallPiecesLimbs;
using tuning::kLargeProductSmallPiecesThreads;

// Limbs taken through the count's allocation functions, as GMP's and FLINT's are, freed
// when it goes.
class Limbs {
 public:
  explicit Limbs(std::size_t count)
      : count_(count), p_(static_cast<mp_limb_t*>(CountAllocate(count * sizeof(mp_limb_t)))) {}
  ~Limbs() { CountFree(p_, count_ * sizeof(mp_limb_t)); }
  Limbs(const Limbs&) = delete;
  Limbs& operator=(const Limbs&) = delete;
  mp_limb_t* get() const { return p_; }

 private:
  std::size_t count_;
  mp_limb_t* p_;
};

// Whether the longer factor is cut alone: from half as long again as the other on, so that
// a product of x by 3.5x goes to four pieces, not two of which each is still long.
bool Halves(std::size_t an, std::size_t bn) { return 2 * an >= 3 * bn; }

ProductPieces Tuned(ProductPieces sizes) {
  if (sizes.halves_limbs == 0) sizes.halves_limbs = kLargeProductHalvesLimbs;
  if (sizes.pieces_limbs == 0) sizes.pieces_limbs = kLargeProductPiecesLimbs;
  if (sizes.small_limbs == 0) sizes.small_limbs = kLargeProductSmallPiecesLimbs;
  return sizes;
}

bool FourThreadsFft(std::size_t bn, unsigned threads);

// Whether a product of an ≥ bn limbs on `threads` threads is cut: in three where the
// work that grows by half pays, in two (with no more work) from smaller sizes on.
// Below the tuned sizes three pieces still pay where the product would otherwise run on
// one thread (GMP's, or FLINT's threaded transform on fewer than four), or on many
// threads, where FLINT's transform scales worst: the small products of Newton's steps and
// of the cuts below the top.
bool Cuts(std::size_t an, std::size_t bn, unsigned threads, ProductPieces sizes) {
  // The sizes first: asking for FLINT loads its library, which a short count never needs.
  bool cut = false;
  if (Halves(an, bn)) {
    cut = threads >= 2 && bn >= std::min(sizes.halves_limbs, sizes.small_limbs);
  } else if (threads >= kLargeProductPiecesThreads) {
    cut = bn >= sizes.pieces_limbs ||
          (bn >= sizes.small_limbs &&
           (threads >= kLargeProductSmallPiecesThreads || !FourThreadsFft(bn, threads)));
  }
  return cut && LargeProductHasFft();
}

std::size_t Trimmed(const mp_limb_t* p, std::size_t n) {
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

bool FourThreadsFft(std::size_t bn, unsigned threads) {
  return threads >= 4 && bn >= kLargeProductFourThreadsFftLimbs && LargeProductHasFft();
}

// A piece not cut further: on four threads or more FLINT's threaded transform passes GMP
// from far smaller sizes than on two.
void Whole(mp_limb_t* r, const mp_limb_t* a, std::size_t an, const mp_limb_t* b, std::size_t bn,
           unsigned threads) {
  if (FourThreadsFft(bn, threads)) {
    FftProductLimbs(r, a, an, b, bn, threads);
  } else {
    LargeProductLimbs(r, a, an, b, bn, threads);
  }
}

// {r, an + bn} := {a, an} · {b, bn}, both at least 1 limb.
void Pieces(mp_limb_t* r, const mp_limb_t* a, std::size_t an, const mp_limb_t* b, std::size_t bn,
            unsigned threads, ProductPieces sizes) {
  if (an < bn) {
    std::swap(a, b);
    std::swap(an, bn);
  }
  if (!Cuts(an, bn, threads, sizes)) {
    Whole(r, a, an, b, bn, threads);
    return;
  }
  const std::size_t h = (an + 1) / 2;
  if (Halves(an, bn)) {
    // a = a1 · 2^(64h) + a0: a0 · b in place, a1 · b beside it and added on.
    const std::size_t high_limbs = an - h + bn;
    const Limbs high(high_limbs);
    const unsigned shares[2] = {threads - threads / 2, threads / 2};
    RunSideBySide(
        2,
        [&](std::size_t i) {
          if (i == 0) {
            Pieces(r, a, h, b, bn, shares[0], sizes);
          } else {
            Pieces(high.get(), a + h, an - h, b, bn, shares[1], sizes);
          }
        },
        shares);
    std::fill(r + h + bn, r + an + bn, mp_limb_t{0});
    mpn_add_n(r + h, r + h, high.get(), static_cast<mp_size_t>(high_limbs));
    return;
  }
  // a · b = p2 · 2^(128h) + (m − p0 − p2) · 2^(64h) + p0 with p0 = a0 · b0, p2 = a1 · b1 and
  // m = (a0 + a1)(b0 + b1): p0 and p2 straight into r, m beside them.
  const std::size_t a1 = an - h, b1 = bn - h;
  const Limbs sums(2 * (h + 1));
  mp_limb_t* sa = sums.get();
  mp_limb_t* sb = sa + h + 1;
  sa[h] = mpn_add(sa, a, static_cast<mp_size_t>(h), a + h, static_cast<mp_size_t>(a1));
  // A square's pieces are squares, which FLINT and GMP see by their operands being one.
  const bool square = a == b && an == bn;
  if (square) {
    sb = sa;
  } else {
    sb[h] = mpn_add(sb, b, static_cast<mp_size_t>(h), b + h, static_cast<mp_size_t>(b1));
  }
  const std::size_t san = Trimmed(sa, h + 1), sbn = Trimmed(sb, h + 1);
  const std::size_t middle_limbs = 2 * h + 2;
  const Limbs middle(middle_limbs);
  std::fill(middle.get() + san + sbn, middle.get() + middle_limbs, mp_limb_t{0});
  // The middle product is the largest: the threads left over go to it.
  const unsigned third = threads / 3;
  const unsigned shares[3] = {threads - 2 * third, third, third};
  RunSideBySide(
      3,
      [&](std::size_t i) {
        if (i == 0) {
          Pieces(middle.get(), sa, san, sb, sbn, shares[0], sizes);
        } else if (i == 1) {
          Pieces(r, a, h, b, h, shares[1], sizes);
        } else {
          Pieces(r + 2 * h, a + h, a1, b + h, b1, shares[2], sizes);
        }
      },
      shares);
  mp_limb_t* m = middle.get();
  mpn_sub(m, m, static_cast<mp_size_t>(middle_limbs), r, static_cast<mp_size_t>(2 * h));
  mpn_sub(m, m, static_cast<mp_size_t>(middle_limbs), r + 2 * h, static_cast<mp_size_t>(a1 + b1));
  // m − p0 − p2 = a0 · b1 + a1 · b0 fits in what is left of r above 2^(64h).
  mpn_add(r + h, r + h, static_cast<mp_size_t>(an + bn - h), m,
          static_cast<mp_size_t>(Trimmed(m, middle_limbs)));
}

// The scratch of Pieces beside its operands and result, all its pieces at once.
std::size_t PiecesScratch(std::size_t an, std::size_t bn, unsigned threads) {
  if (an < bn) std::swap(an, bn);
  const ProductPieces sizes = Tuned({});
  if (!Cuts(an, bn, threads, sizes)) {
    return FourThreadsFft(bn, threads) ? FftProductScratch(an, bn, threads)
                                       : LargeProductScratch(an, bn, threads);
  }
  const std::size_t h = (an + 1) / 2;
  if (Halves(an, bn)) {
    return (an - h + bn) * sizeof(mp_limb_t) + PiecesScratch(h, bn, threads - threads / 2) +
           PiecesScratch(an - h, bn, threads / 2);
  }
  const unsigned third = threads / 3;
  return (4 * h + 4) * sizeof(mp_limb_t) + PiecesScratch(h + 1, h + 1, threads - 2 * third) +
         PiecesScratch(h, h, third) + PiecesScratch(an - h, bn - h, third);
}

}  // namespace

void LargeProductInPiecesLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t a_limbs,
                               const mp_limb_t* b, std::size_t b_limbs, unsigned threads,
                               ProductPieces sizes) {
  Pieces(r, a, a_limbs, b, b_limbs, threads, Tuned(sizes));
}

void LargeProductInPieces(mpz_ptr r, mpz_srcptr a, mpz_srcptr b, unsigned threads) {
  const std::size_t a_limbs = mpz_size(a), b_limbs = mpz_size(b);
  const std::size_t shorter = std::min(a_limbs, b_limbs);
  if (!Cuts(std::max(a_limbs, b_limbs), shorter, threads, Tuned({})) &&
      !FourThreadsFft(shorter, threads)) {
    LargeProduct(r, a, b, threads);  // zero factors and GMP's own products among them
    return;
  }
  Mpz product;
  const std::size_t limbs = a_limbs + b_limbs;
  mp_limb_t* out = mpz_limbs_write(product.get(), static_cast<mp_size_t>(limbs));
  LargeProductInPiecesLimbs(out, mpz_limbs_read(a), a_limbs, mpz_limbs_read(b), b_limbs, threads);
  const auto size = static_cast<mp_size_t>(limbs);
  mpz_limbs_finish(product.get(), (mpz_sgn(a) < 0) != (mpz_sgn(b) < 0) ? -size : size);
  mpz_swap(r, product.get());
}

std::size_t LargeProductInPiecesMemory(std::size_t a_limbs, std::size_t b_limbs, unsigned threads) {
  return PiecesScratch(a_limbs, b_limbs, threads) + LargeProductFixedMemory();
}

}  // namespace exact_count
