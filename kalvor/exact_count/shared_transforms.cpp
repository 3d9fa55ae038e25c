#include "kalvor/exact_count/shared_transforms.h"

#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/flint_library.h"
#include "kalvor/exact_count/gmp_memory.h"

namespace exact_count {

namespace {

std::atomic<std::size_t> least_for_tests{0};  // 0: the measured thresholds

// The transform for products of two numbers of up to `limbs` limbs summed `inner` at a
// time, as flint_mpn_mul_fft_main chooses it for one product (length 4n, coefficients of
// n·w bits mod 2^(n·w) + 1, pieces of `bits` bits), with bits of each piece to spare for
// the sum: a coefficient of the sum of `inner` products stays below 2^(n·w).
struct Shape {
  mp_size_t depth, w, n, bits, limbs, size, trunc, pieces;
};

Shape ShapeFor(std::size_t limbs, std::size_t inner) {
  mp_size_t extra = 0;
  while ((std::size_t{1} << extra) < inner) ++extra;
  Shape s{};
  s.depth = 6;
  s.w = 1;
  s.n = 64;
  const auto bits = static_cast<mp_size_t>(limbs * FLINT_BITS);
  const auto pieces = [&] {
    s.bits = (s.n * s.w - (s.depth + 1) - extra) / 2;
    return 2 * ((bits - 1) / s.bits + 1) - 1;
  };
  while (pieces() > 4 * s.n) {
    if (s.w == 1) {
      s.w = 2;
    } else {
      ++s.depth;
      s.w = 1;
      s.n *= 2;
    }
  }
  s.pieces = pieces();
  s.limbs = s.n * s.w / FLINT_BITS;
  s.size = s.limbs + 1;
  // The transform's length, a multiple of 2·sqrt(2n) above 2n (what the sqrt 2 transform
  // takes).
  const mp_size_t root = mp_size_t{1} << (s.depth / 2);
  const mp_size_t trunc = std::max(s.pieces, 2 * s.n + 1);
  s.trunc = 2 * root * ((trunc + 2 * root - 1) / (2 * root));
  return s;
}

// Limbs of one transform: 4n coefficients and three more that its butterflies swap with
// them (a coefficient may end up in any of them).
std::size_t TransformLimbs(const Shape& s) {
  return static_cast<std::size_t>((4 * s.n + 3) * s.size);
}

// One number's transform, in the count's memory.
class Transform {
 public:
  explicit Transform(const Shape& s)
      : bytes_(TransformLimbs(s) * sizeof(mp_limb_t)),
        data_(static_cast<mp_limb_t*>(CountAllocate(bytes_))),
        coefficients_(static_cast<std::size_t>(4 * s.n)) {
    for (mp_size_t i = 0; i < 4 * s.n; ++i) coefficients_[i] = data_ + i * s.size;
    t1_ = data_ + 4 * s.n * s.size;
    t2_ = t1_ + s.size;
    s1_ = t2_ + s.size;
  }
  ~Transform() { CountFree(data_, bytes_); }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  mp_limb_t** Coefficients() { return coefficients_.data(); }
  mp_limb_t* Coefficient(mp_size_t j) const { return coefficients_[j]; }

  void Forward(const Shape& s, const Mpz& x) {
    const FlintLibrary& f = Flint();
    mp_size_t used = 0;
    // FLINT's split takes at least one limb.
    if (x.Limbs() > 0) {
      used = f.split_bits(coefficients_.data(), mpz_limbs_read(x.get()),
                          static_cast<mp_size_t>(x.Limbs()), static_cast<flint_bitcnt_t>(s.bits),
                          s.limbs);
    }
    for (mp_size_t j = used; j < 4 * s.n; ++j) std::fill_n(coefficients_[j], s.size, 0);
    f.truncate_sqrt2(coefficients_.data(), s.n, static_cast<flint_bitcnt_t>(s.w), &t1_, &t2_, &s1_,
                     s.trunc);
    for (mp_size_t j = 0; j < s.trunc; ++j) f.normmod_2expp1(coefficients_[j], s.limbs);
  }

  // out := the number whose transform this is, of at most `result_limbs` limbs.
  void Inverse(const Shape& s, Mpz& out, std::size_t result_limbs) {
    const FlintLibrary& f = Flint();
    f.inverse_truncate_sqrt2(coefficients_.data(), s.n, static_cast<flint_bitcnt_t>(s.w), &t1_,
                             &t2_, &s1_, s.trunc);
    for (mp_size_t j = 0; j < s.trunc; ++j) {
      f.div_2expmod_2expp1(coefficients_[j], coefficients_[j], s.limbs,
                           static_cast<flint_bitcnt_t>(s.depth + 2));
      f.normmod_2expp1(coefficients_[j], s.limbs);
    }
    const auto total = static_cast<mp_size_t>(result_limbs);
    mp_limb_t* r = mpz_limbs_write(out.get(), total);
    std::fill_n(r, result_limbs, 0);
    f.combine_bits(r, coefficients_.data(), static_cast<slong>(s.pieces),
                   static_cast<flint_bitcnt_t>(s.bits), s.limbs, total);
    mpz_limbs_finish(out.get(), total);
  }

 private:
  std::size_t bytes_;
  mp_limb_t* data_;
  std::vector<mp_limb_t*> coefficients_;
  mp_limb_t *t1_, *t2_, *s1_;
};

// sum := Σ_k a[k] · b[k] in the transform domain, coefficients [from, to).
void PointwiseSum(const Shape& s, const std::vector<Transform*>& a,
                  const std::vector<Transform*>& b, Transform& sum, mp_size_t from, mp_size_t to) {
  const FlintLibrary& f = Flint();
  std::vector<mp_limb_t> product(static_cast<std::size_t>(s.size));
  std::vector<mp_limb_t> scratch(static_cast<std::size_t>(2 * s.size));
  for (mp_size_t j = from; j < to; ++j) {
    mp_limb_t* c = sum.Coefficient(j);
    std::fill_n(c, s.size, 0);
    for (std::size_t k = 0; k < a.size(); ++k) {
      f.mulmod_2expp1(product.data(), a[k]->Coefficient(j), b[k]->Coefficient(j), s.n,
                      static_cast<flint_bitcnt_t>(s.w), scratch.data());
      // Both below 2^(n·w) + 1: the top limb takes the carry, normalised at once.
      mpn_add_n(c, c, product.data(), s.size);
      f.normmod_2expp1(c, s.limbs);
    }
  }
}

}  // namespace

// FLINT is looked at last: loading it costs a short count more than it takes.
bool SharedTransformsPay(std::size_t inner, std::size_t limbs) {
  if (inner < 2) return false;
  const std::size_t last = std::size(tuning::kSharedTransformsFrom) - 1;
  const std::size_t i = std::min(inner, last);
  const std::size_t least = least_for_tests.load();
  const bool in_range = least != 0 ? limbs >= least
                                   : limbs >= tuning::kSharedTransformsFrom[i] &&
                                         limbs <= tuning::kSharedTransformsUpTo[i];
  return in_range && Flint().mul_fft != nullptr;
}

bool SharedTransformsMayPay(std::size_t inner, std::size_t limbs) {
  if (inner < 2) return false;
  const std::size_t last = std::size(tuning::kSharedTransformsFrom) - 1;
  const std::size_t least = least_for_tests.load();
  const bool in_range =
      limbs >= (least != 0 ? least : tuning::kSharedTransformsFrom[std::min(inner, last)]);
  return in_range && Flint().mul_fft != nullptr;
}

std::size_t SharedTransformsMemory(std::size_t inner, std::size_t limbs, std::size_t transforms,
                                   std::size_t threads) {
  const Shape s = ShapeFor(std::max<std::size_t>(limbs, 1), inner);
  const auto size = static_cast<std::size_t>(s.size);
  // Each transform's block with malloc's header and last page; per thread a pointwise
  // product and its scratch, and FLINT's own for a product of large coefficients (its
  // coefficients' product by its FFT: a few times their size).
  const std::size_t each = TransformLimbs(s) * sizeof(mp_limb_t) + 4096 + 64;
  const std::size_t per_thread = (3 + 16) * size * sizeof(mp_limb_t) + 4 * s.n * sizeof(void*);
  constexpr std::size_t kLibraryBytes = std::size_t{16} << 20;  // as large_product.cpp
  return transforms * each + threads * per_thread + kLibraryBytes;
}

void SharedTransformProduct(const Mpz* const* a, const Mpz* const* b, Mpz* const* c,
                            std::size_t rows, std::size_t inner, std::size_t cols,
                            std::size_t share, const ProductLoop& loop) {
  std::size_t la = 0, lb = 0;
  bool negative = false;
  for (std::size_t e = 0; e < rows * inner; ++e) {
    la = std::max(la, a[e]->Limbs());
    negative = negative || mpz_sgn(a[e]->get()) < 0;
  }
  for (std::size_t e = 0; e < inner * cols; ++e) {
    lb = std::max(lb, b[e]->Limbs());
    negative = negative || mpz_sgn(b[e]->get()) < 0;
  }
  const std::size_t limbs = std::max(la, lb);
  if (negative || Flint().mul_fft == nullptr || la == 0 || lb == 0) {
    ProductsOneByOne(a, b, c, rows, inner, cols, share, loop);
    return;
  }
  const Shape s = ShapeFor(limbs, inner);
  std::vector<Transform*> ta(rows * inner), tb(inner * cols), sums(rows * cols);
  struct Owner {
    std::vector<Transform*>* lists[3];
    ~Owner() {
      for (auto* list : lists)
        for (Transform* t : *list) delete t;
    }
  } owner{{&ta, &tb, &sums}};
  for (Transform*& t : ta) t = new Transform(s);
  for (Transform*& t : tb) t = new Transform(s);
  for (Transform*& t : sums) t = new Transform(s);
  loop(ta.size() + tb.size(), limbs, share, [&](std::size_t e, std::size_t) {
    if (e < ta.size()) {
      ta[e]->Forward(s, *a[e]);
    } else {
      tb[e - ta.size()]->Forward(s, *b[e - ta.size()]);
    }
  });
  // The pointwise sums in pieces of the coefficients, so that all threads share them
  // however few entries C has.
  const std::size_t entries = rows * cols;
  const std::size_t chunks = std::max<std::size_t>(1, 2 * share / entries);
  loop(entries * chunks, limbs, share, [&](std::size_t item, std::size_t) {
    const std::size_t e = item / chunks, part = item % chunks;
    const std::size_t i = e / cols, j = e % cols;
    std::vector<Transform*> x(inner), y(inner);
    for (std::size_t k = 0; k < inner; ++k) {
      x[k] = ta[i * inner + k];
      y[k] = tb[k * cols + j];
    }
    const auto trunc = static_cast<std::size_t>(s.trunc);
    PointwiseSum(s, x, y, *sums[e], static_cast<mp_size_t>(trunc * part / chunks),
                 static_cast<mp_size_t>(trunc * (part + 1) / chunks));
  });
  // A sum of `inner` products of la- and lb-limb numbers takes a limb more than one.
  loop(entries, limbs, share,
       [&](std::size_t e, std::size_t) { sums[e]->Inverse(s, *c[e], la + lb + 1); });
}

TSharedTransformsFrom::TSharedTransformsFrom(std::size_t limbs)
    : old_(least_for_tests.exchange(std::max<std::size_t>(limbs, 1))) {}

TSharedTransformsFrom::~TSharedTransformsFrom() { least_for_tests.store(old_); }

}  // namespace exact_count
