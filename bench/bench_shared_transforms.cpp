// Whether transforms shared between the products of a matrix product pay: C = A · B for
// σ×σ matrices of random numbers of n limbs (the products of a node at the top of the
// product tree), (a) as the tree does it, each entry's σ products on its share of the
// threads through FLINT's threaded FFT (large_product.h), against (b) every entry of A and
// B transformed once (FLINT's truncated sqrt 2 transform on one thread, the entries side
// by side on the threads; its matrix Fourier form's whole transforms, fft_mfa_truncate_sqrt2
// and its inverse, invert each other but their pointwise products are not the product's,
// FLINT pairs them only inside its own product), the σ pointwise products of an entry of C summed
// in the transform domain and transformed back once. Both on all usable CPUs (or --threads T) in
// this process, turn by turn; the results must agree.
//
// Usage: bench_shared_transforms [--sigma S] [--limbs N] [--threads T] [--rounds R]

#include <flint/fft.h>
#include <flint/flint.h>
#include <gmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/large_product.h"
#include "platform/threads.h"

namespace {

using exact_count::Mpz;

// The transform's shape for products of two n-limb numbers summed `terms` at a time: as
// flint_mpn_mul_fft_main chooses it, with bits of each piece to spare for the sum.
struct Shape {
  mp_size_t depth, w, n, bits, limbs, size, sqrt, trunc;
};

Shape ShapeFor(std::size_t n_limbs, std::size_t terms) {
  int extra = 0;
  while ((std::size_t{1} << extra) < terms) ++extra;
  Shape s{};
  s.depth = 6;
  s.w = 1;
  s.n = 64;
  const std::size_t bits = n_limbs * FLINT_BITS;
  auto pieces = [&] {
    s.bits = (s.n * s.w - (s.depth + 1) - extra) / 2;
    return 2 * ((bits - 1) / s.bits + 1) - 1;
  };
  while (pieces() > static_cast<std::size_t>(4 * s.n)) {
    if (s.w == 1) {
      s.w = 2;
    } else {
      ++s.depth;
      s.w = 1;
      s.n *= 2;
    }
  }
  s.limbs = s.n * s.w / FLINT_BITS;
  s.size = s.limbs + 1;
  s.sqrt = mp_size_t{1} << (s.depth / 2);
  mp_size_t trunc = static_cast<mp_size_t>(pieces());
  if (trunc <= 2 * s.n) trunc = 2 * s.n + 1;
  s.trunc = 2 * s.sqrt * ((trunc + 2 * s.sqrt - 1) / (2 * s.sqrt));
  return s;
}

// One number's transform: 4n coefficients of `size` limbs, and three more that the
// transform's butterflies swap with them (its coefficients may end up in any of these).
struct Transform {
  std::vector<mp_limb_t> data;
  std::vector<mp_limb_t*> coefficients;
  mp_limb_t *t1, *t2, *s1;
  explicit Transform(const Shape& s)
      : data(static_cast<std::size_t>((4 * s.n + 3) * s.size)), coefficients(4 * s.n) {
    for (mp_size_t i = 0; i < 4 * s.n; ++i) coefficients[i] = data.data() + i * s.size;
    t1 = data.data() + 4 * s.n * s.size;
    t2 = t1 + s.size;
    s1 = t2 + s.size;
  }
};

void Forward(const Shape& s, const Mpz& x, Transform& t) {
  mp_limb_t **t1 = &t.t1, **t2 = &t.t2, **s1 = &t.s1;
  const mp_size_t used = fft_split_bits(t.coefficients.data(), mpz_limbs_read(x.get()),
                                        mpz_size(x.get()), s.bits, s.limbs);
  for (mp_size_t j = used; j < 4 * s.n; ++j) std::fill_n(t.coefficients[j], s.size, 0);
  fft_truncate_sqrt2(t.coefficients.data(), s.n, s.w, t1, t2, s1, s.trunc);
  for (mp_size_t j = 0; j < s.trunc; ++j) mpn_normmod_2expp1(t.coefficients[j], s.limbs);
}

// sum := Σ_k a[k] · b[k] in the transform domain, coefficients [from, to).
void PointwiseSum(const Shape& s, const std::vector<const Transform*>& a,
                  const std::vector<const Transform*>& b, Transform& sum, mp_size_t from,
                  mp_size_t to) {
  std::vector<mp_limb_t> product(s.size), tt(2 * s.size);
  for (mp_size_t j = from; j < to; ++j) {
    std::fill_n(sum.coefficients[j], s.size, 0);
    for (std::size_t k = 0; k < a.size(); ++k) {
      fft_mulmod_2expp1(product.data(), a[k]->coefficients[j], b[k]->coefficients[j], s.n, s.w,
                        tt.data());
      // Both below 2^(nw) + 1: the sum's top limb takes the carry, normalised at once.
      mp_limb_t* c = sum.coefficients[j];
      mpn_add_n(c, c, product.data(), s.size);
      mpn_normmod_2expp1(c, s.limbs);
    }
  }
}

// out := the number whose transform is `sum`, `result_limbs` limbs.
void Inverse(const Shape& s, Transform& sum, std::size_t pieces, Mpz& out,
             std::size_t result_limbs) {
  mp_limb_t **t1 = &sum.t1, **t2 = &sum.t2, **s1 = &sum.s1;
  ifft_truncate_sqrt2(sum.coefficients.data(), s.n, s.w, t1, t2, s1, s.trunc);
  for (mp_size_t j = 0; j < s.trunc; ++j) {
    mpn_div_2expmod_2expp1(sum.coefficients[j], sum.coefficients[j], s.limbs, s.depth + 2);
    mpn_normmod_2expp1(sum.coefficients[j], s.limbs);
  }
  mp_limb_t* r = mpz_limbs_write(out.get(), static_cast<mp_size_t>(result_limbs));
  std::fill_n(r, result_limbs, 0);
  fft_combine_bits(r, sum.coefficients.data(), static_cast<slong>(pieces), s.bits, s.limbs,
                   static_cast<mp_size_t>(result_limbs));
  mpz_limbs_finish(out.get(), static_cast<mp_size_t>(result_limbs));
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t sigma = 2, limbs = 400000;
  unsigned threads = platform::UsableCpus();
  int rounds = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--sigma") == 0) sigma = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--limbs") == 0) limbs = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  bench::PrintHeader(
      "A σ×σ matrix product of n-limb numbers: products on shared threads "
      "(the tree's) against transforms shared between them",
      std::to_string(threads) + " in all");
  std::mt19937_64 random(5);
  std::vector<Mpz> a(sigma * sigma), b(sigma * sigma);
  for (auto* m : {&a, &b}) {
    for (Mpz& x : *m) {
      mp_limb_t* p = mpz_limbs_write(x.get(), static_cast<mp_size_t>(limbs));
      for (std::size_t i = 0; i < limbs; ++i) p[i] = random();
      p[limbs - 1] |= mp_limb_t{1} << 63;
      mpz_limbs_finish(x.get(), static_cast<mp_size_t>(limbs));
    }
  }
  const std::size_t entries = sigma * sigma;
  std::printf("sigma %zu, %zu limbs, %u threads, load %s\n", sigma, limbs, threads,
              bench::LoadAverage().c_str());
  for (int round = 0; round < rounds; ++round) {
    std::vector<Mpz> tree(entries), shared(entries);
    const double tree_seconds = bench::Seconds([&] {
      platform::ForEachItem(entries, threads, [&](std::size_t e) {
        const std::size_t t = exact_count::ItemThreads(entries, limbs, threads, e);
        const std::size_t i = e / sigma, j = e % sigma;
        exact_count::MulOn(tree[e], a[i * sigma], b[j], t);
        for (std::size_t k = 1; k < sigma; ++k) {
          exact_count::AddMulOn(tree[e], a[i * sigma + k], b[k * sigma + j], t);
        }
      });
    });
    double forward_seconds = 0;
    const double shared_seconds = bench::Seconds([&] {
      const Shape s = ShapeFor(limbs, sigma);
      std::vector<Transform> ta, tb;
      for (std::size_t e = 0; e < entries; ++e) {
        ta.emplace_back(s);
        tb.emplace_back(s);
      }
      forward_seconds = bench::Seconds([&] {
        platform::ForEachItem(2 * entries, threads, [&](std::size_t e) {
          if (e < entries)
            Forward(s, a[e], ta[e]);
          else
            Forward(s, b[e - entries], tb[e - entries]);
        });
      });
      const std::size_t pieces = 2 * ((limbs * FLINT_BITS - 1) / s.bits + 1) - 1;
      // The pointwise sums in pieces of the coefficients, so that all threads share them
      // however few entries there are; then each entry's inverse transform.
      std::vector<Transform> sums;
      for (std::size_t e = 0; e < entries; ++e) sums.emplace_back(s);
      const std::size_t chunks = std::max<std::size_t>(1, 2 * threads / entries);
      platform::ForEachItem(entries * chunks, threads, [&](std::size_t item) {
        const std::size_t e = item / chunks, c = item % chunks;
        const std::size_t i = e / sigma, j = e % sigma;
        std::vector<const Transform*> x, y;
        for (std::size_t k = 0; k < sigma; ++k) {
          x.push_back(&ta[i * sigma + k]);
          y.push_back(&tb[k * sigma + j]);
        }
        const auto trunc = static_cast<std::size_t>(s.trunc);
        PointwiseSum(s, x, y, sums[e], static_cast<mp_size_t>(trunc * c / chunks),
                     static_cast<mp_size_t>(trunc * (c + 1) / chunks));
      });
      platform::ForEachItem(entries, threads, [&](std::size_t e) {
        Inverse(s, sums[e], pieces, shared[e], 2 * limbs + 1);
      });
    });
    bool same = true;
    for (std::size_t e = 0; e < entries; ++e)
      same = same && mpz_cmp(tree[e].get(), shared[e].get()) == 0;
    std::printf(
        "round %d: tree's products %.3f s, shared transforms %.3f s (forward %.3f s), "
        "ratio %.2fx, %s\n",
        round + 1, tree_seconds, shared_seconds, forward_seconds, tree_seconds / shared_seconds,
        same ? "equal" : "DIFFERENT");
    if (!same) {
      mpz_t d;
      mpz_init(d);
      mpz_sub(d, tree[0].get(), shared[0].get());
      std::printf("bits %zu %zu, difference %zu bits, low bit %lu\n",
                  mpz_sizeinbase(tree[0].get(), 2), mpz_sizeinbase(shared[0].get(), 2),
                  mpz_sizeinbase(d, 2), mpz_scan1(d, 0));
      return 1;
    }
  }
  return 0;
}
