// Matrix products with each entry transformed once (shared_transforms.h) against the
// products one by one by GMP: random and all-ones entries (which carry the most), unequal
// sizes, zero entries, rectangular shapes, transforms of odd and even depth, the entries
// side by side on several threads and each on several, C's rows in A's place and beyond;
// and whole counts of the product tree that take them (the threshold lowered) against the
// recurrence modulo primes and against the tree without them; the arena their coefficients
// are carved out of.

#include "kalvor/exact_count/shared_transforms.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/large_product.h"
#include "kalvor/exact_count/piece_arena.h"
#include "tests/kalvor/exact_count/count_test_support.h"

namespace {

using exact_count::Mpz;
using exact_count::MpzList;

enum class Kind { kRandom, kOnes, kZero };

void Fill(Mpz& v, std::size_t limbs, Kind kind, std::mt19937_64& random) {
  mpz_set_ui(v.get(), 0);
  if (limbs == 0 || kind == Kind::kZero) return;
  mp_limb_t* p = mpz_limbs_write(v.get(), static_cast<mp_size_t>(limbs));
  for (std::size_t i = 0; i < limbs; ++i)
    p[i] = kind == Kind::kOnes ? ~mp_limb_t{0} : static_cast<mp_limb_t>(random());
  p[limbs - 1] |= mp_limb_t{1} << (GMP_NUMB_BITS - 1);
  mpz_limbs_finish(v.get(), static_cast<mp_size_t>(limbs));
}

// The items on up to four threads of their own at once, as the tree's pool runs them.
const exact_count::ProductLoop kOnThreads =
    [](std::size_t count, std::size_t, std::size_t,
       const std::function<void(std::size_t, std::size_t)>& fn) {
      std::vector<std::thread> threads;
      for (std::size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
          for (std::size_t e = t; e < count; e += 4) fn(e, 1);
        });
      }
      for (std::thread& thread : threads) thread.join();
    };

// The items one after another, each on three threads (FLINT's pool in the outer passes).
const exact_count::ProductLoop kEachOnThree =
    [](std::size_t count, std::size_t, std::size_t,
       const std::function<void(std::size_t, std::size_t)>& fn) {
      for (std::size_t e = 0; e < count; ++e) fn(e, 3);
    };

// The items one after another on one thread, as a node on one thread of the tree.
const exact_count::ProductLoop kOnOne =
    [](std::size_t count, std::size_t, std::size_t,
       const std::function<void(std::size_t, std::size_t)>& fn) {
      for (std::size_t e = 0; e < count; ++e) fn(e, 1);
    };

std::vector<const Mpz*> Pointers(const MpzList& list) {
  std::vector<const Mpz*> out;
  for (const Mpz& x : list) out.push_back(&x);
  return out;
}

struct ProductCase {
  std::size_t rows, inner, cols;
  std::size_t limbs;  // of A's entries; B's are `limbs` · b_scale / 4 (unequal sizes)
  std::size_t b_scale;
  Kind kind;
  bool some_zero;  // every third entry of A and every fifth of B zero
  const exact_count::ProductLoop* loop = &kOnThreads;
};

TEST(SharedTransforms, MatrixProductsEqualTheProductsOneByOne) {
  if (!exact_count::LargeProductHasFft()) GTEST_SKIP() << "without FLINT nothing is shared";
  const ProductCase cases[] = {
      {2, 2, 2, 1, 4, Kind::kOnes, false},        // the smallest transform
      {4, 4, 4, 300, 4, Kind::kRandom, false},    //
      {4, 4, 4, 3000, 4, Kind::kOnes, false},     // carries through every piece, 4 terms
      {5, 4, 4, 2000, 3, Kind::kRandom, false},   // a full node's (x; Q_l) Q_r, unequal sizes
      {3, 3, 3, 5000, 9, Kind::kOnes, true},      // B wider than A, zero entries
      {8, 8, 8, 700, 4, Kind::kOnes, false},      // 8 terms: three bits to spare
      {1, 4, 1, 20000, 4, Kind::kRandom, false},  // one entry of C, its coefficients shared
      {3, 2, 3, 4000, 4, Kind::kZero, false},     // all zero
      {2, 3, 2, 9000, 4, Kind::kOnes, false, &kEachOnThree},  // the outer passes threaded
      {5, 4, 4, 70000, 4, Kind::kRandom, false},              // an odd depth
      {3, 2, 2, 30000, 4, Kind::kOnes, false, &kEachOnThree},
      {7, 3, 2, 2000, 4, Kind::kRandom, false, &kOnOne},  // C's rows in A's place
      {3, 2, 5, 3000, 4, Kind::kOnes, false},  // C's rows longer than A's: entries of their own
  };
  std::mt19937_64 random(20270103);
  for (const ProductCase& c : cases) {
    MpzList a(c.rows * c.inner), b(c.inner * c.cols), shared(c.rows * c.cols),
        plain(c.rows * c.cols);
    for (std::size_t e = 0; e < a.size(); ++e) {
      Fill(a[e], c.limbs - (e % 3 == 1 ? c.limbs / 3 : 0),
           c.some_zero && e % 3 == 0 ? Kind::kZero : c.kind, random);
    }
    for (std::size_t e = 0; e < b.size(); ++e) {
      Fill(b[e], std::max<std::size_t>(1, c.limbs * c.b_scale / 4),
           c.some_zero && e % 5 == 0 ? Kind::kZero : c.kind, random);
    }
    std::vector<Mpz*> out_shared, out_plain;
    for (std::size_t e = 0; e < shared.size(); ++e) {
      out_shared.push_back(&shared[e]);
      out_plain.push_back(&plain[e]);
    }
    const std::vector<const Mpz*> x = Pointers(a), y = Pointers(b);
    exact_count::SharedTransformProduct(x.data(), y.data(), out_shared.data(), c.rows, c.inner,
                                        c.cols, c.loop == &kOnOne ? 1 : 4, *c.loop);
    exact_count::ProductsOneByOne(x.data(), y.data(), out_plain.data(), c.rows, c.inner, c.cols, 1,
                                  kOnThreads);
    for (std::size_t e = 0; e < shared.size(); ++e) {
      EXPECT_EQ(mpz_cmp(shared[e].get(), plain[e].get()), 0)
          << c.rows << "x" << c.inner << " by " << c.inner << "x" << c.cols << ", " << c.limbs
          << " limbs, entry " << e;
    }
  }
}

TEST(SharedTransforms, TreeCountsThatShareTransformsAgreeWithTheRecurrenceAndTheTree) {
  if (!exact_count::LargeProductHasFft()) GTEST_SKIP() << "without FLINT nothing is shared";
  std::mt19937_64 random(11);
  for (const int letters : {2, 3, 4, 6}) {
    const std::string word = RandomWord(200000, letters, random);
    const BigNumber without = CountSubsequencesBig(word, {}, Tree(4));
    BigNumber with;
    {
      const exact_count::TSharedTransformsFrom least(64);  // the top few levels of the tree
      with = CountSubsequencesBig(word, {}, Tree(4));
    }
    EXPECT_TRUE(with == without) << letters << " letters";
    for (const std::uint64_t p : {std::uint64_t{1000000007}, std::uint64_t{998244353}}) {
      EXPECT_EQ(Modulo(with, p), RecurrenceModulo(word, p)) << letters << " letters, mod " << p;
    }
  }
}

// Blocks that one node's arena frees serve the next node's, whatever the size of its pieces
// (a transform's coefficients grow from level to level): fresh pages otherwise. Pieces do
// not overlap, and a small arena is one block of its own.
TEST(PieceArena, BlocksFreedServeTheNextArenaWhateverItsPieceSize) {
  const exact_count::TGmpBlockKeeping keeping(std::uint64_t{64} << 20);
  constexpr std::size_t kBig = 257, kSmall = 129;  // limbs of a piece
  const std::size_t per_block = exact_count::kKeptBlockBytes / (kBig * sizeof(mp_limb_t));
  std::set<mp_limb_t*> starts;
  {
    exact_count::PieceArena arena(2 * per_block, kBig);
    mp_limb_t* last = nullptr;
    for (std::size_t k = 0; k < 2 * per_block; ++k) {
      mp_limb_t* piece = arena.Next();
      if (k % per_block == 0) {
        starts.insert(piece);
      } else {
        EXPECT_EQ(piece, last + kBig) << "piece " << k;
      }
      std::fill_n(piece, kBig, ~mp_limb_t{0});  // every piece within its block
      last = piece;
    }
  }
  exact_count::PieceArena next(exact_count::kKeptBlockBytes / (kSmall * sizeof(mp_limb_t)) + 1,
                               kSmall);
  EXPECT_EQ(starts.count(next.Next()), 1u) << "the next arena's first block is a kept one";
  exact_count::PieceArena small(10, kSmall);
  EXPECT_EQ(starts.count(small.Next()), 0u);
  EXPECT_LE(exact_count::PieceArena::Bytes(10, kSmall), 10 * kSmall * sizeof(mp_limb_t) + 8192);
}

}  // namespace
