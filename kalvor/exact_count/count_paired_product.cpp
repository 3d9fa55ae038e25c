#include "kalvor/exact_count/count_paired_product.h"

#include <gmp.h>

#include "kalvor/exact_count/count_tuning.h"

namespace exact_count {

bool PairedProductPays(std::size_t sigma, std::size_t limbs) {
  return sigma >= 2 && limbs >= tuning::kPairedProductLimbs;
}

std::size_t PairedProducts(std::size_t rows, std::size_t k, std::size_t cols) {
  return rows * cols * (k / 2 + k % 2) + (rows + cols) * (k / 2);
}

void PairedProduct(const std::vector<const Mpz*>& a, std::size_t k, const Mpz* b, std::size_t cols,
                   const std::vector<Mpz*>& c, std::size_t limbs, std::size_t share,
                   const ProductLoop& loop) {
  const std::size_t rows = a.size();
  const std::size_t pairs = k / 2;
  MpzList row_terms(rows);  // the sum over p of a[i][2p] · a[i][2p + 1]
  MpzList col_terms(cols);  // the sum over p of b[2p][j] · b[2p + 1][j]
  const auto at = [&](std::size_t m, std::size_t j) -> const Mpz& { return b[m * cols + j]; };
  // Every product is an item of its own kind: the entries first, then the terms of the rows
  // and of the columns, all independent of one another.
  const std::size_t entries = rows * cols;
  loop(entries + rows + cols, limbs, share, [&](std::size_t e, std::size_t threads) {
    if (e < entries) {
      const std::size_t i = e / cols;
      const std::size_t j = e % cols;
      Mpz& out = c[i][j];
      mpz_set_ui(out.get(), 0);
      Mpz u;
      Mpz v;
      for (std::size_t p = 0; p < pairs; ++p) {
        mpz_add(u.get(), a[i][2 * p].get(), at(2 * p + 1, j).get());
        mpz_add(v.get(), a[i][2 * p + 1].get(), at(2 * p, j).get());
        AddMulOn(out, u, v, threads);
      }
      if (k % 2 != 0) AddMulOn(out, a[i][k - 1], at(k - 1, j), threads);
    } else if (e < entries + rows) {
      const std::size_t i = e - entries;
      for (std::size_t p = 0; p < pairs; ++p) {
        AddMulOn(row_terms[i], a[i][2 * p], a[i][2 * p + 1], threads);
      }
    } else {
      const std::size_t j = e - entries - rows;
      for (std::size_t p = 0; p < pairs; ++p) {
        AddMulOn(col_terms[j], at(2 * p, j), at(2 * p + 1, j), threads);
      }
    }
  });
  loop(entries, limbs, share, [&](std::size_t e, std::size_t) {
    mpz_ptr out = c[e / cols][e % cols].get();
    mpz_sub(out, out, row_terms[e / cols].get());
    mpz_sub(out, out, col_terms[e % cols].get());
  });
}

}  // namespace exact_count
