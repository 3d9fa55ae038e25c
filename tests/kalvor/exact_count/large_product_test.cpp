// The large products against mpz_mul: around the thresholds where FLINT's FFT takes over
// and at FFT sizes (random limbs and all-ones limbs, which carry the most, unequal
// lengths, zero and signs); its memory within LargeProductMemory; the product in pieces
// at every cut and within its memory; FLINT's allocation
// failures drawing on the reserve; products at once on several threads; and a pool whose
// threads could not all start.

#include "kalvor/exact_count/large_product.h"

#include <gmp.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/gmp_number.h"
#include "platform/threads.h"
#include "tests/child_process.h"
#include "tests/kalvor/exact_count/count_test_support.h"

namespace {

using exact_count::Mpz;
using exact_count::tuning::kLargeProductThreadedFftLimbs;

enum class Kind { kRandom, kOnes };

Mpz Number(std::size_t limbs, Kind kind, std::uint64_t seed) {
  Mpz v;
  if (limbs == 0) return v;
  mp_limb_t* p = mpz_limbs_write(v.get(), static_cast<mp_size_t>(limbs));
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i < limbs; ++i)
    p[i] = kind == Kind::kOnes
               ? ~mp_limb_t{0}
               : static_cast<mp_limb_t>(random());  // its low bits where limbs have 32
  p[limbs - 1] |= mp_limb_t{1} << (GMP_NUMB_BITS - 1);
  mpz_limbs_finish(v.get(), static_cast<mp_size_t>(limbs));
  return v;
}

struct ProductCase {
  std::size_t a, b;
  Kind kind;
  unsigned threads;
  bool always_fft;  // FftProductLimbs instead of the chosen way
};

std::vector<ProductCase> Cases() {
  const std::size_t more = kLargeProductThreadedFftLimbs;
  std::vector<ProductCase> cases = {
      // The chosen way on either side of the threshold, and on one thread (GMP's).
      {more, more, Kind::kOnes, 1, false},
      {more - 1, more + 5, Kind::kOnes, 4, false},
      {more, more, Kind::kRandom, 4, false},
      {3 * more, more, Kind::kRandom, 8, false},
      // FLINT's transform at small sizes, the least it takes, and very unequal lengths.
      {32, 32, Kind::kRandom, 1, true},
      {40, 23, Kind::kOnes, 2, true},
      {1000, 999, Kind::kOnes, 2, true},
      {5000, 3, Kind::kRandom, 4, true},
      {100000, 1, Kind::kOnes, 4, true},
      {70001, 50000, Kind::kOnes, 3, true},
      // Past depth 11, where the transform runs as the matrix Fourier algorithm on the
      // pool's threads.
      {400000, 400000, Kind::kOnes, 8, true},
      {600000, 250001, Kind::kRandom, 15, true},
  };
  return cases;
}

std::string Hex(const Mpz& v) {
  std::string text(mpz_sizeinbase(v.get(), 16) + 2, '\0');
  mpz_get_str(text.data(), 16, v.get());
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string Expected(const Mpz& a, const Mpz& b) {
  Mpz r;
  mpz_mul(r.get(), a.get(), b.get());
  return Hex(r);
}

TEST(LargeProduct, AgreesWithGmpAroundTheThresholdsAndAtFftSizes) {
#if defined(KV_WITH_FLINT)
  // A build with FLINT must find its library, or every product below would be GMP's.
  ASSERT_TRUE(exact_count::LargeProductHasFft()) << "FLINT's library did not load";
#endif
  std::uint64_t seed = 1;
  for (const ProductCase& c : Cases()) {
    const Mpz a = Number(c.a, c.kind, ++seed), b = Number(c.b, c.kind, ++seed);
    Mpz r;
    mp_limb_t* limbs = mpz_limbs_write(r.get(), static_cast<mp_size_t>(c.a + c.b));
    if (c.always_fft) {
      exact_count::FftProductLimbs(limbs, mpz_limbs_read(a.get()), c.a, mpz_limbs_read(b.get()),
                                   c.b, c.threads);
    } else {
      exact_count::LargeProductLimbs(limbs, mpz_limbs_read(a.get()), c.a, mpz_limbs_read(b.get()),
                                     c.b, c.threads);
    }
    mpz_limbs_finish(r.get(), static_cast<mp_size_t>(c.a + c.b));
    EXPECT_EQ(Hex(r), Expected(a, b)) << c.a << " × " << c.b << " limbs on " << c.threads;
  }
}

TEST(LargeProduct, MpzOperandsMayBeZeroNegativeOrTheResult) {
  const std::size_t big = kLargeProductThreadedFftLimbs + 7;
  const Mpz a = Number(big, Kind::kRandom, 11), b = Number(big + 100, Kind::kOnes, 12);
  Mpz zero, negative;
  mpz_neg(negative.get(), b.get());
  Mpz r;
  exact_count::LargeProduct(r.get(), a.get(), zero.get(), 4);
  EXPECT_EQ(mpz_sgn(r.get()), 0);
  exact_count::LargeProduct(r.get(), negative.get(), a.get(), 4);
  Mpz expected;
  mpz_mul(expected.get(), negative.get(), a.get());
  EXPECT_EQ(mpz_cmp(r.get(), expected.get()), 0) << "negative times positive";
  // The result in place of an operand, and a square.
  Mpz x;
  mpz_set(x.get(), a.get());
  exact_count::LargeProduct(x.get(), x.get(), x.get(), 4);
  mpz_mul(expected.get(), a.get(), a.get());
  EXPECT_EQ(mpz_cmp(x.get(), expected.get()), 0) << "a square in place";
}

TEST(LargeProduct, ProductsAtOnceOnSeveralThreadsShareThePool) {
  const std::size_t limbs = 300000;
  const Mpz a = Number(limbs, Kind::kRandom, 21), b = Number(limbs, Kind::kOnes, 22);
  Mpz expected;
  mpz_mul(expected.get(), a.get(), b.get());
  constexpr int kCallers = 3;
  std::vector<Mpz> results(kCallers);
  std::vector<std::thread> callers;
  exact_count::StartCountingGmpBytes();
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back(
        [&, t] { exact_count::LargeProduct(results[t].get(), a.get(), b.get(), 8); });
  }
  for (std::thread& caller : callers) caller.join();
  // Each product's scratch and its result.
  EXPECT_LE(exact_count::GmpPeakBytes(),
            exact_count::LargeProductsMemory(limbs, limbs, 8 * kCallers, kCallers) +
                kCallers * 2 * limbs * sizeof(mp_limb_t));
  for (int t = 0; t < kCallers; ++t) EXPECT_EQ(mpz_cmp(results[t].get(), expected.get()), 0) << t;
}

TEST(LargeProduct, MemoryStaysWithinItsEstimate) {
  struct Size {
    std::size_t a, b;
    unsigned threads;
  };
  const unsigned all = platform::UsableCpus();
  for (const Size& s :
       std::vector<Size>{{1000, 1000, 1},
                         {10000, 3000, 1},
                         {40000, 40000, 4},
                         {kLargeProductThreadedFftLimbs - 1, kLargeProductThreadedFftLimbs - 1, 4},
                         {kLargeProductThreadedFftLimbs, kLargeProductThreadedFftLimbs, 1},
                         {kLargeProductThreadedFftLimbs, kLargeProductThreadedFftLimbs, 2},
                         {kLargeProductThreadedFftLimbs, 1000, 4},
                         {kLargeProductThreadedFftLimbs, 3 * kLargeProductThreadedFftLimbs, all},
                         {1 << 20, 1 << 20, 1},
                         {1 << 20, 1 << 20, all},
                         {3 << 20, 1 << 20, all}}) {
    const Mpz a = Number(s.a, Kind::kRandom, 31), b = Number(s.b, Kind::kRandom, 32);
    std::vector<mp_limb_t> r(s.a + s.b);
    exact_count::StartCountingGmpBytes();
    exact_count::LargeProductLimbs(r.data(), mpz_limbs_read(a.get()), s.a, mpz_limbs_read(b.get()),
                                   s.b, s.threads);
    const std::size_t peak = exact_count::GmpPeakBytes();
    const std::size_t estimate = exact_count::LargeProductMemory(s.a, s.b, s.threads);
    EXPECT_LE(peak, estimate) << s.a << " × " << s.b << " limbs on " << s.threads;
  }
}

// The product cut into pieces side by side, with cuts from a few limbs on so that every
// branch recurses: Karatsuba's three pieces (balanced, odd, the sums carrying out with
// all-ones limbs), a factor cut alone from half as long again as the other (at the
// boundary and one limb below it, and one four times the other, cut twice), on 2 threads
// (only the longer factor is cut), 3, 4, 8 and all, and a square. With the tuned sizes
// also the small pieces: from 2^14 limbs on three threads, below 2^16 on four, on all.
TEST(LargeProductInPieces, AgreesWithGmpAtEveryCut) {
  struct Case {
    std::size_t a, b;
    Kind kind;
    unsigned threads;
  };
  const unsigned all = platform::UsableCpus();
  std::uint64_t seed = 100;
  for (const Case& c : std::vector<Case>{{4096, 4096, Kind::kOnes, 3},
                                         {4097, 4095, Kind::kRandom, 4},
                                         {3001, 2000, Kind::kOnes, 8},
                                         {3000, 2000, Kind::kRandom, 8},
                                         {2999, 2000, Kind::kOnes, 4},
                                         {8000, 2000, Kind::kRandom, 2},
                                         {8000, 2000, Kind::kOnes, all},
                                         {5000, 4999, Kind::kOnes, 2},
                                         {20000, 19000, Kind::kRandom, all},
                                         {20000, 20000, Kind::kOnes, 15},
                                         {16384, 16384, Kind::kOnes, 3},
                                         {40001, 39000, Kind::kRandom, 4},
                                         {70000, 65536, Kind::kOnes, all}}) {
    const Mpz a = Number(c.a, c.kind, ++seed), b = Number(c.b, c.kind, ++seed);
    for (const exact_count::ProductPieces sizes :
         {exact_count::ProductPieces{64, 256}, exact_count::ProductPieces{}}) {
      Mpz r;
      mp_limb_t* limbs = mpz_limbs_write(r.get(), static_cast<mp_size_t>(c.a + c.b));
      exact_count::LargeProductInPiecesLimbs(limbs, mpz_limbs_read(a.get()), c.a,
                                             mpz_limbs_read(b.get()), c.b, c.threads, sizes);
      mpz_limbs_finish(r.get(), static_cast<mp_size_t>(c.a + c.b));
      EXPECT_EQ(Hex(r), Expected(a, b)) << c.a << " × " << c.b << " limbs on " << c.threads
                                        << ", cut from " << sizes.pieces_limbs;
    }
  }
  // A square, whose pieces are squares, cut from a few limbs and as tuned.
  const Mpz x = Number(30000, Kind::kOnes, 7);
  Mpz square;
  mp_limb_t* limbs = mpz_limbs_write(square.get(), 60000);
  exact_count::LargeProductInPiecesLimbs(limbs, mpz_limbs_read(x.get()), 30000,
                                         mpz_limbs_read(x.get()), 30000, all, {64, 256});
  mpz_limbs_finish(square.get(), 60000);
  EXPECT_EQ(Hex(square), Expected(x, x)) << "a square cut from 256 limbs";
  exact_count::LargeProductInPieces(square.get(), x.get(), x.get(), all);
  EXPECT_EQ(Hex(square), Expected(x, x)) << "a square";
  Mpz zero;
  exact_count::LargeProductInPieces(square.get(), x.get(), zero.get(), all);
  EXPECT_EQ(mpz_sgn(square.get()), 0);
}

// At the sizes where the tuned cuts apply: its peak, all pieces at once, within its
// estimate.
TEST(LargeProductInPieces, MemoryStaysWithinItsEstimate) {
  struct Size {
    std::size_t a, b;
    unsigned threads;
  };
  const unsigned all = platform::UsableCpus();
  for (const Size& s : std::vector<Size>{{1 << 18, 1 << 18, all},
                                         {684765, 194276, std::min(all, 9u)},
                                         {400000, 300000, std::min(all, 4u)},
                                         {100000, 30000, 2},
                                         {70000, 65536, all},
                                         {60000, 40000, std::min(all, 4u)}}) {
    const Mpz a = Number(s.a, Kind::kRandom, 41), b = Number(s.b, Kind::kRandom, 42);
    std::vector<mp_limb_t> r(s.a + s.b);
    exact_count::StartCountingGmpBytes();
    exact_count::LargeProductInPiecesLimbs(r.data(), mpz_limbs_read(a.get()), s.a,
                                           mpz_limbs_read(b.get()), s.b, s.threads);
    EXPECT_LE(exact_count::GmpPeakBytes(),
              exact_count::LargeProductInPiecesMemory(s.a, s.b, s.threads))
        << s.a << " × " << s.b << " limbs on " << s.threads;
    Mpz product;
    mpz_import(product.get(), r.size(), -1, sizeof(mp_limb_t), 0, 0, r.data());
    EXPECT_EQ(Hex(product), Expected(a, b)) << s.a << " × " << s.b << " limbs on " << s.threads;
  }
}

#if !defined(_WIN32)
TEST(LargeProduct, AFailedFlintAllocationDrawsOnTheReserveAndMarksTheCountShort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  if (!exact_count::LargeProductHasFft()) GTEST_SKIP() << "a build without FLINT";
  // 16 MiB each; FLINT's scratch is several times that, more than the free memory that
  // malloc may keep from the tests before (which would serve it below the limit).
  const std::size_t limbs = 2 << 20;
  const std::string answer = child_process::TextFromChild([&]() -> std::string {
    const Mpz a = Number(limbs, Kind::kRandom, 41), b = Number(limbs, Kind::kOnes, 42);
    // The result and the pool's stacks before the limit: what is left to allocate is
    // FLINT's, and fits only with the reserve released.
    Mpz r;
    mp_limb_t* out = mpz_limbs_write(r.get(), 2 * limbs);
    exact_count::LargeProductPoolThreads();
    const std::size_t need = exact_count::LargeProductMemory(limbs, limbs, 4);
    if (!child_process::LimitBeyondNow(RLIMIT_AS, "VmSize:", need + need / 2)) return "no limit";
    bool short_of_memory;
    {
      const exact_count::TGmpMemoryScope scope(need);
      exact_count::LargeProductLimbs(out, mpz_limbs_read(a.get()), limbs, mpz_limbs_read(b.get()),
                                     limbs, 4);
      short_of_memory = scope.Short();
    }
    mpz_limbs_finish(r.get(), 2 * limbs);
    // GMP's product only now: the memory it freed would have held FLINT's.
    Mpz expected;
    mpz_mul(expected.get(), a.get(), b.get());
    if (mpz_cmp(r.get(), expected.get()) != 0) return "wrong product";
    return short_of_memory ? "short" : "not marked short";
  });
  EXPECT_EQ(answer, "short");
}

TEST(LargeProduct, APoolWhoseThreadsWereRefusedMultipliesOnTheThreadsThatStarted) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer starts no threads in a child of a process with threads";
#endif
  // Each in a child: the pool starts once per process.
  struct RefusedCase {
    std::size_t nth, count;
    std::size_t expected_pool;
  };
  if (!exact_count::LargeProductHasFft()) GTEST_SKIP() << "a build without FLINT has no pool";
  const std::size_t pool = platform::UsableCpus() - 1;
  for (const RefusedCase& c :
       std::vector<RefusedCase>{{1, SIZE_MAX, 0}, {3, 1, std::min<std::size_t>(pool, 2)}}) {
    const std::string answer = child_process::TextFromChild([&]() -> std::string {
      const std::size_t limbs = 400000;
      const Mpz a = Number(limbs, Kind::kOnes, 51), b = Number(limbs, Kind::kRandom, 52);
      std::size_t started;
      {
        const platform::TThreadStartFailure refuse(c.nth, c.count);
        started = exact_count::LargeProductPoolThreads();
      }
      Mpz r, expected;
      exact_count::LargeProduct(r.get(), a.get(), b.get(), 8);
      mpz_mul(expected.get(), a.get(), b.get());
      if (mpz_cmp(r.get(), expected.get()) != 0) return "wrong product";
      return "pool " + std::to_string(started);
    });
    EXPECT_EQ(answer, "pool " + std::to_string(c.expected_pool)) << "refused from start " << c.nth;
  }
}
#endif

}  // namespace
