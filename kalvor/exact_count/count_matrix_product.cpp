/*
 * Multiplies big integers and matrices of them, spreading the work over a share of threads. Both
 * matrix routines hand numbered items to the caller's loop, which gives each item its thread
 * count; the item then passes that count on to its single products. MatMul may call itself inside
 * such an item, so its share shrinks with the depth until the plain row-by-column sums take over.
 * Items running side by side write to different outputs and only read the inputs, so outputs must
 * not overlap the inputs.
 */
#include "kalvor/exact_count/count_matrix_product.h"

#include <gmp.h>

#include <algorithm>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/large_product.h"

namespace exact_count {

namespace {

bool OnSeveral(const Mpz& x, const Mpz& y, std::size_t threads) {
  return threads > 1 && LargeProductUsesFft(x.Limbs(), y.Limbs(), static_cast<unsigned>(threads));
}

}  // namespace

void MulOn(Mpz& out, const Mpz& x, const Mpz& y, std::size_t threads) {
  if (OnSeveral(x, y, threads)) {
    LargeProduct(out.get(), x.get(), y.get(), static_cast<unsigned>(threads));
  } else {
    mpz_mul(out.get(), x.get(), y.get());
  }
}

void AddMulOn(Mpz& out, const Mpz& x, const Mpz& y, std::size_t threads) {
  if (OnSeveral(x, y, threads)) {
    // The product needs a number of its own, because out still holds the sum so far until the
    // addition.
    Mpz product;
    LargeProduct(product.get(), x.get(), y.get(), static_cast<unsigned>(threads));
    mpz_add(out.get(), out.get(), product.get());
  } else {
    mpz_addmul(out.get(), x.get(), y.get());
  }
}

std::size_t ItemThreads(std::size_t count, std::size_t limbs, std::size_t share, std::size_t e) {
  // The test for zero items also guards the division below.
  if (count == 0 || count >= share || !LargeProductUsesFft(limbs, limbs, 2)) return 1;
  // The first share % count items take one thread more, so the shares add up exactly: 8 threads
  // over 3 items give 3, 3 and 2.
  return share / count + (e < share % count ? 1 : 0);
}

void ProductsOneByOne(const Mpz* const* a, const Mpz* const* b, Mpz* const* c, std::size_t rows,
                      std::size_t inner, std::size_t cols, std::size_t share,
                      const ProductLoop& loop) {
  std::size_t limbs = 0;
  // Only B's entries set the size that the loop is told; those of A are not looked at.
  for (std::size_t e = 0; e < inner * cols; ++e) limbs = std::max(limbs, b[e]->Limbs());
  loop(rows * cols, limbs, share, [&](std::size_t e, std::size_t threads) {
    const std::size_t i = e / cols, j = e % cols;
    Mpz& out = *c[e];
    // An empty sum is zero, and there is no first product to overwrite the old value of out.
    if (inner == 0) {
      mpz_set_ui(out.get(), 0);
      return;
    }
    MulOn(out, *a[i * inner], *b[j], threads);
    for (std::size_t k = 1; k < inner; ++k)
      AddMulOn(out, *a[i * inner + k], *b[k * cols + j], threads);
  });
}

void MatMul(const Mpz* a, std::size_t as, const Mpz* b, std::size_t bs, Mpz* c, std::size_t cs,
            std::size_t m, std::size_t limbs, std::size_t share, const ProductLoop& loop) {
  // Halving stops at an odd size: m = 12 goes to 6 and then 3, which takes 7 · 7 · 27 = 1323
  // products instead of 1728.
  if (m % 2 != 0 || m < 4 || limbs < tuning::kStrassenLimbs) {
    loop(m * m, limbs, share, [&](std::size_t e, std::size_t threads) {
      const std::size_t i = e / m;
      const std::size_t j = e % m;
      Mpz& out = c[i * cs + j];
      MulOn(out, a[i * as], b[j], threads);
      for (std::size_t k = 1; k < m; ++k) AddMulOn(out, a[i * as + k], b[k * bs + j], threads);
    });
    return;
  }
  const std::size_t h = m / 2;
  const Mpz* a11 = a;
  const Mpz* a12 = a + h;
  const Mpz* a21 = a + h * as;
  const Mpz* a22 = a21 + h;
  const Mpz* b11 = b;
  const Mpz* b12 = b + h;
  const Mpz* b21 = b + h * bs;
  const Mpz* b22 = b21 + h;
  MpzList temps(15 * h * h);  // S1…S4, T1…T4, P1…P7, each h×h row by row
  const auto temp = [&](std::size_t k) { return temps.data() + k * h * h; };
  Mpz *s1 = temp(0), *s2 = temp(1), *s3 = temp(2), *s4 = temp(3);
  Mpz *t1 = temp(4), *t2 = temp(5), *t3 = temp(6), *t4 = temp(7);
  Mpz* p[7];
  for (std::size_t k = 0; k < 7; ++k) p[k] = temp(8 + k);
  // out := x ± y, element by element.
  const auto sum = [h](Mpz* out, std::size_t os, const Mpz* x, std::size_t xs, const Mpz* y,
                       std::size_t ys, bool add) {
    // Quadrants keep the stride of their whole matrix, while temporaries are packed with stride h.
    for (std::size_t i = 0; i < h; ++i) {
      for (std::size_t j = 0; j < h; ++j) {
        (add ? mpz_add : mpz_sub)(out[i * os + j].get(), x[i * xs + j].get(), y[i * ys + j].get());
      }
    }
  };
  // The order matters: S2 needs S1, S4 needs S2, and likewise T2 needs T1 and T4 needs T2.
  sum(s1, h, a21, as, a22, as, true);
  sum(s2, h, s1, h, a11, as, false);
  sum(s3, h, a11, as, a21, as, false);
  sum(s4, h, a12, as, s2, h, false);
  sum(t1, h, b12, bs, b11, bs, false);
  sum(t2, h, b22, bs, t1, h, false);
  sum(t3, h, b22, bs, b12, bs, false);
  sum(t4, h, t2, h, b21, bs, false);
  const struct {
    const Mpz* x;
    std::size_t xs;
    const Mpz* y;
    std::size_t ys;
  } factors[7] = {{a11, as, b11, bs}, {a12, as, b21, bs}, {s4, h, b22, bs}, {a22, as, t4, h},
                  {s1, h, t1, h},     {s2, h, t2, h},     {s3, h, t3, h}};
  loop(7, limbs, share, [&](std::size_t k, std::size_t threads) {
    MatMul(factors[k].x, factors[k].xs, factors[k].y, factors[k].ys, p[k], h, h, limbs, threads,
           loop);
  });
  Mpz* c11 = c;
  Mpz* c12 = c + h;
  Mpz* c21 = c + h * cs;
  Mpz* c22 = c21 + h;
  sum(c11, cs, p[0], h, p[1], h, true);   // P1 + P2
  // P6 and P7 are overwritten to save temporaries, so U3 must be taken from U2 before U4 replaces
  // it in p[5]. P5 stays intact, as both U4 and the last quadrant add it.
  sum(p[5], h, p[0], h, p[5], h, true);   // U2 = P1 + P6
  sum(p[6], h, p[5], h, p[6], h, true);   // U3 = U2 + P7
  sum(p[5], h, p[5], h, p[4], h, true);   // U4 = U2 + P5
  sum(c12, cs, p[5], h, p[2], h, true);   // U4 + P3
  sum(c21, cs, p[6], h, p[3], h, false);  // U3 − P4
  sum(c22, cs, p[6], h, p[4], h, true);   // U3 + P5
}

}  // namespace exact_count
