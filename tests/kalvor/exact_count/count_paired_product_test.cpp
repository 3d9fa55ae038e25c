#include "kalvor/exact_count/count_paired_product.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using exact_count::Mpz;
using exact_count::MpzList;

// Every item in turn on the calling thread, as the tree's loop runs small numbers.
const exact_count::ProductLoop kInTurn =
    [](std::size_t count, std::size_t, std::size_t,
       const std::function<void(std::size_t, std::size_t)>& fn) {
      for (std::size_t e = 0; e < count; ++e) fn(e, 1);
    };

// The pairs against the products one by one, for even and odd inner sizes (the odd one
// has a product left over), a row more than the columns (a full segment: x above Q), and
// entries of very different sizes, zero among them.
TEST(PairedProduct, EqualsTheProductsOneByOne) {
  struct Shape {
    std::size_t rows, k, cols;
  };
  gmp_randstate_t state;
  gmp_randinit_default(state);
  gmp_randseed_ui(state, 22);
  for (const Shape shape : {Shape{1, 1, 1}, Shape{3, 2, 2}, Shape{4, 3, 3}, Shape{5, 4, 4},
                            Shape{2, 5, 3}, Shape{9, 8, 8}}) {
    const std::string where = std::to_string(shape.rows) + "x" + std::to_string(shape.k) +
                              " times " + std::to_string(shape.k) + "x" +
                              std::to_string(shape.cols);
    MpzList a(shape.rows * shape.k);
    MpzList b(shape.k * shape.cols);
    std::size_t n = 0;
    for (MpzList* list : {&a, &b}) {
      for (Mpz& entry : *list) {
        // 0, 1, 2 limbs and a few thousand bits, in turn.
        const mp_bitcnt_t bits[] = {0, 64, 128, 5000, 20000};
        mpz_urandomb(entry.get(), state, bits[n++ % 5]);
      }
    }
    std::vector<const Mpz*> rows;
    MpzList c(shape.rows * shape.cols);
    std::vector<Mpz*> results;
    for (std::size_t i = 0; i < shape.rows; ++i) {
      rows.push_back(a.data() + i * shape.k);
      results.push_back(c.data() + i * shape.cols);
    }
    exact_count::PairedProduct(rows, shape.k, b.data(), shape.cols, results, 400, 1, kInTurn);
    std::size_t products = 0;
    for (std::size_t i = 0; i < shape.rows; ++i) {
      for (std::size_t j = 0; j < shape.cols; ++j) {
        Mpz expected;
        for (std::size_t m = 0; m < shape.k; ++m) {
          mpz_addmul(expected.get(), a[i * shape.k + m].get(), b[m * shape.cols + j].get());
          ++products;
        }
        EXPECT_EQ(mpz_cmp(c[i * shape.cols + j].get(), expected.get()), 0)
            << where << ", entry " << i << "," << j;
      }
    }
    // Fewer products than one by one wherever there is a pair.
    if (shape.k >= 2) {
      EXPECT_LT(exact_count::PairedProducts(shape.rows, shape.k, shape.cols), products) << where;
    }
  }
  gmp_randclear(state);
}

}  // namespace
