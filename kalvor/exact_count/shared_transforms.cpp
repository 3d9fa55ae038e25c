#include "kalvor/exact_count/shared_transforms.h"

#include <flint/fft.h>
#include <flint/flint.h>
#include <flint/thread_support.h>
#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/large_product.h"
#include "kalvor/exact_count/piece_arena.h"
#include "platform/shared_library.h"

namespace exact_count {

namespace {

std::atomic<std::size_t> least_for_tests{0};  // 0: the measured thresholds

// FLINT's transform functions, looked up once large_product.cpp has loaded FLINT (and sent
// its allocations to the count's functions); all null where it is missing.
struct FftFunctions {
  decltype(&fft_split_bits) split_bits = nullptr;
  decltype(&fft_combine_bits) combine_bits = nullptr;
  decltype(&fft_mfa_truncate_sqrt2_outer) outer = nullptr;
  decltype(&ifft_mfa_truncate_sqrt2_outer) inverse_outer = nullptr;
  decltype(&fft_radix2) radix2 = nullptr;
  decltype(&ifft_radix2) inverse_radix2 = nullptr;
  decltype(&fft_mulmod_2expp1) mulmod = nullptr;
  decltype(&mpn_normmod_2expp1) normmod = nullptr;
  decltype(&flint_get_num_threads) get_num_threads = nullptr;
  decltype(&_flint_set_num_workers) set_num_workers = nullptr;
  decltype(&flint_reset_num_workers) reset_num_workers = nullptr;
};

template <typename T>
bool Find(void* library, const char* name, T& out) {
  out = reinterpret_cast<T>(platform::SharedLibrarySymbol(library, name));
  return out != nullptr;
}

FftFunctions LoadFunctions() {
  if (!LargeProductHasFft()) return {};
  void* library = platform::OpenSharedLibrary(KV_FLINT_LIBRARY);
  FftFunctions f;
  const bool found = Find(library, "fft_split_bits", f.split_bits) &&
                     Find(library, "fft_combine_bits", f.combine_bits) &&
                     Find(library, "fft_mfa_truncate_sqrt2_outer", f.outer) &&
                     Find(library, "ifft_mfa_truncate_sqrt2_outer", f.inverse_outer) &&
                     Find(library, "fft_radix2", f.radix2) &&
                     Find(library, "ifft_radix2", f.inverse_radix2) &&
                     Find(library, "fft_mulmod_2expp1", f.mulmod) &&
                     Find(library, "mpn_normmod_2expp1", f.normmod) &&
                     Find(library, "flint_get_num_threads", f.get_num_threads) &&
                     Find(library, "_flint_set_num_workers", f.set_num_workers) &&
                     Find(library, "flint_reset_num_workers", f.reset_num_workers);
  return found ? f : FftFunctions{};
}

const FftFunctions& Fft() {
  static const FftFunctions f = LoadFunctions();
  return f;
}

// While alive, FLINT's outer passes on the calling thread may wake up to `threads` − 1 of
// its pool's threads.
class TFftThreads {
 public:
  explicit TFftThreads(std::size_t threads) : old_(Fft().get_num_threads() - 1) {
    Fft().set_num_workers(static_cast<int>(std::max<std::size_t>(threads, 1)) - 1);
  }
  ~TFftThreads() { Fft().reset_num_workers(old_); }
  TFftThreads(const TFftThreads&) = delete;
  TFftThreads& operator=(const TFftThreads&) = delete;

 private:
  int old_;
};

// The transform for products of numbers of up to `limbs` limbs summed `inner` at a time,
// as flint_mpn_mul_fft_main chooses it for one product (length 4n, coefficients of n·w
// bits mod 2^(n·w) + 1, pieces of `bits` bits), with bits of each piece to spare for the
// sum: a coefficient of the sum of `inner` products stays below 2^(n·w). In the matrix
// Fourier form each half of 2n coefficients is n2 rows of n1 (n1 = 2^(depth/2)); of the
// second half only `trunc2` rows are kept, those whose row number bit-reversed is below
// trunc2 (where FLINT's column transforms leave them).
struct Shape {
  mp_size_t depth, w, n, bits, limbs, size, n1, n2, row_bits, trunc, trunc2;
};

mp_size_t Pieces(const Shape& s, std::size_t limbs) {
  return limbs == 0 ? 0 : static_cast<mp_size_t>((limbs * FLINT_BITS - 1) / s.bits + 1);
}

Shape ShapeFor(std::size_t limbs, std::size_t inner) {
  mp_size_t extra = 0;
  while ((std::size_t{1} << extra) < inner) ++extra;
  Shape s{};
  s.depth = 6;
  s.w = 1;
  s.n = 64;
  const auto pieces = [&] {
    s.bits = (s.n * s.w - (s.depth + 1) - extra) / 2;
    return 2 * Pieces(s, limbs) - 1;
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
  s.limbs = s.n * s.w / FLINT_BITS;
  s.size = s.limbs + 1;
  s.n1 = mp_size_t{1} << (s.depth / 2);
  s.n2 = 2 * s.n / s.n1;
  while ((mp_size_t{1} << s.row_bits) < s.n2) ++s.row_bits;
  // The transform's length, a multiple of 2·n1 above 2n (what the matrix Fourier form
  // takes).
  const mp_size_t trunc = std::max(pieces(), 2 * s.n + 1);
  s.trunc = 2 * s.n1 * ((trunc + 2 * s.n1 - 1) / (2 * s.n1));
  s.trunc2 = (s.trunc - 2 * s.n) / s.n1;
  return s;
}

mp_size_t Reversed(mp_size_t x, mp_size_t bits) {
  mp_size_t r = 0;
  for (mp_size_t b = 0; b < bits; ++b) r |= ((x >> b) & 1) << (bits - 1 - b);
  return r;
}

// Where each row that the transform keeps starts: the first half's n2 rows, then the
// second half's trunc2.
std::vector<mp_size_t> RowStarts(const Shape& s) {
  std::vector<mp_size_t> rows;
  for (mp_size_t i = 0; i < s.n2; ++i) rows.push_back(i * s.n1);
  for (mp_size_t j = 0; j < s.trunc2; ++j) rows.push_back(2 * s.n + Reversed(j, s.row_bits) * s.n1);
  return rows;
}

std::size_t RowCount(const Shape& s) { return static_cast<std::size_t>(s.n2 + s.trunc2); }

// Coefficients of one transform: 4n, and the spares that FLINT's butterflies swap with
// them (a coefficient may end up in any of them): two and a scratch one for each of the
// outer passes' threads, two for each row.
std::size_t TransformCoefficients(const Shape& s, std::size_t threads) {
  return static_cast<std::size_t>(4 * s.n) + 3 * threads + 2 * RowCount(s);
}

// One number's transform, its coefficients in the product's arena.
class Transform {
 public:
  Transform(const Shape& s, std::size_t threads, PieceArena& arena)
      : ii_(static_cast<std::size_t>(4 * s.n)),
        t1_(threads),
        t2_(threads),
        temp_(threads),
        row_spares_(2 * RowCount(s)) {
    for (auto* list : {&ii_, &t1_, &t2_, &temp_, &row_spares_}) {
      for (mp_limb_t*& c : *list) c = arena.Next();
    }
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  mp_limb_t* Coefficient(mp_size_t j) const { return ii_[static_cast<std::size_t>(j)]; }

  // The outer passes of x's transform, on `threads` threads.
  void Forward(const Shape& s, const Mpz& x, std::size_t threads) {
    const FftFunctions& f = Fft();
    mp_size_t used = 0;
    // FLINT's split takes at least one limb.
    if (x.Limbs() > 0) {
      used = f.split_bits(ii_.data(), mpz_limbs_read(x.get()), static_cast<mp_size_t>(x.Limbs()),
                          static_cast<flint_bitcnt_t>(s.bits), s.limbs);
    }
    for (mp_size_t j = used; j < 4 * s.n; ++j) std::fill_n(Coefficient(j), s.size, 0);
    const TFftThreads limit(std::min(threads, t1_.size()));
    f.outer(ii_.data(), s.n, static_cast<flint_bitcnt_t>(s.w), t1_.data(), t2_.data(), temp_.data(),
            s.n1, s.trunc);
  }

  // Row `r` (starting at coefficient `start`): its transform, and its coefficients
  // reduced for the pointwise products.
  void RowForward(const Shape& s, std::size_t r, mp_size_t start) {
    Fft().radix2(ii_.data() + start, s.n1 / 2, static_cast<flint_bitcnt_t>(s.w * s.n2),
                 &row_spares_[2 * r], &row_spares_[2 * r + 1]);
    for (mp_size_t j = start; j < start + s.n1; ++j) Fft().normmod(Coefficient(j), s.limbs);
  }

  void RowInverse(const Shape& s, std::size_t r, mp_size_t start) {
    Fft().inverse_radix2(ii_.data() + start, s.n1 / 2, static_cast<flint_bitcnt_t>(s.w * s.n2),
                         &row_spares_[2 * r], &row_spares_[2 * r + 1]);
  }

  // out := the number whose transform this is (its rows inverted), `pieces` pieces in
  // `result_limbs` limbs; the outer passes on `threads` threads.
  void Inverse(const Shape& s, Mpz& out, mp_size_t pieces, std::size_t result_limbs,
               std::size_t threads) {
    const FftFunctions& f = Fft();
    {
      const TFftThreads limit(std::min(threads, t1_.size()));
      // Divides by the length and normalises too.
      f.inverse_outer(ii_.data(), s.n, static_cast<flint_bitcnt_t>(s.w), t1_.data(), t2_.data(),
                      temp_.data(), s.n1, s.trunc);
    }
    const auto total = static_cast<mp_size_t>(result_limbs);
    mp_limb_t* r = mpz_limbs_write(out.get(), total);
    std::fill_n(r, result_limbs, 0);
    f.combine_bits(r, ii_.data(), static_cast<slong>(pieces), static_cast<flint_bitcnt_t>(s.bits),
                   s.limbs, total);
    mpz_limbs_finish(out.get(), total);
  }

 private:
  std::vector<mp_limb_t*> ii_, t1_, t2_, temp_, row_spares_;
};

using Transforms = std::vector<std::unique_ptr<Transform>>;

// Each row's scratch: a product, FLINT's scratch for it, and the sums of a row of C's
// entries, which take the place of A's row once all of them are done.
std::size_t RowScratchLimbs(const Shape& s, std::size_t cols) {
  return static_cast<std::size_t>((3 + s.n1 * static_cast<mp_size_t>(cols)) * s.size);
}

}  // namespace

namespace {

// The least limbs of the factors from which the shared transforms pay for such a product,
// and up to which.
std::pair<std::size_t, std::size_t> Range(std::size_t rows, std::size_t inner, std::size_t cols) {
  const std::size_t least = least_for_tests.load();
  if (least != 0) return {least, tuning::kNever};
  const std::size_t i = std::min(inner, std::size(tuning::kSharedTransformsFrom) - 1);
  const std::size_t factor = rows == 1 && cols == 1   ? tuning::kSharedTransformsTopFactor
                             : rows == 1 || cols == 1 ? tuning::kSharedTransformsSpineFactor
                                                      : 1;
  const std::size_t from = tuning::kSharedTransformsFrom[i];
  return {from == tuning::kNever ? from : from * factor, tuning::kSharedTransformsUpTo[i]};
}

}  // namespace

// FLINT is looked at last: loading it costs a short count more than it takes.
bool SharedTransformsPay(std::size_t rows, std::size_t inner, std::size_t cols, std::size_t limbs) {
  if (inner < 2) return false;
  const auto [from, up_to] = Range(rows, inner, cols);
  return limbs >= from && limbs <= up_to && Fft().outer != nullptr;
}

bool SharedTransformsMayPay(std::size_t rows, std::size_t inner, std::size_t cols,
                            std::size_t limbs) {
  if (inner < 2) return false;
  return limbs >= Range(rows, inner, cols).first && Fft().outer != nullptr;
}

std::size_t SharedTransformsDeclineBelow(std::size_t rows, std::size_t inner, std::size_t cols,
                                         std::size_t limbs) {
  const auto [from, up_to] = Range(rows, inner, cols);
  return up_to >= limbs ? from : 0;
}

// The transforms a product holds: all of B's, one row of A's, and C's row where A's has
// no room for it (more columns than terms). Over 4 letters a full node's 20, where all
// rows at once would be 56.
std::size_t TransformsHeld(std::size_t inner, std::size_t cols) {
  return inner * cols + inner + (cols > inner ? cols - inner : 0);
}

std::uint64_t SharedTransformsMemory(std::size_t, std::size_t inner, std::size_t cols,
                                     std::size_t limbs, std::size_t threads) {
  const Shape s = ShapeFor(std::max<std::size_t>(limbs, 1), inner);
  // The transforms' coefficients in their arena and their pointers; for each thread a
  // row's scratch, its vector's header and malloc's.
  const std::size_t coefficients = TransformsHeld(inner, cols) * TransformCoefficients(s, threads);
  return PieceArena::Bytes(coefficients, static_cast<std::size_t>(s.size)) +
         coefficients * sizeof(void*) +
         threads * (RowScratchLimbs(s, cols) * sizeof(mp_limb_t) + 4096 + 64);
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
  if (negative || Fft().outer == nullptr || la == 0 || lb == 0 || inner == 0) {
    ProductsOneByOne(a, b, c, rows, inner, cols, share, loop);
    return;
  }
  share = std::max<std::size_t>(share, 1);
  if (share > 1) LargeProductPoolThreads();  // FLINT's pool, for the outer passes
  const Shape s = ShapeFor(limbs, inner);
  const std::vector<mp_size_t> starts = RowStarts(s);
  const mp_size_t pieces = Pieces(s, la) + Pieces(s, lb) - 1;
  // B's transforms first: they live longest. C's entry j takes the place of A's entry j
  // once its row is done (and its own where A's row is shorter).
  Transforms tb(inner * cols), ta(inner), tc(cols > inner ? cols - inner : 0);
  PieceArena arena(TransformsHeld(inner, cols) * TransformCoefficients(s, share),
                   static_cast<std::size_t>(s.size));
  for (auto* list : {&tb, &ta, &tc})
    for (auto& t : *list) t = std::make_unique<Transform>(s, share, arena);
  const auto result = [&](std::size_t j) -> Transform& {
    return j < inner ? *ta[j] : *tc[j - inner];
  };
  ScratchPool scratch(RowScratchLimbs(s, cols));
  const auto n1 = static_cast<std::size_t>(s.n1);
  const auto size = static_cast<std::size_t>(s.size);
  for (std::size_t i = 0; i < rows; ++i) {
    const bool first = i == 0;
    const std::size_t forward_b = first ? tb.size() : 0;
    loop(inner + forward_b, limbs, share, [&](std::size_t e, std::size_t threads) {
      if (e < inner) {
        ta[e]->Forward(s, *a[i * inner + e], threads);
      } else {
        tb[e - inner]->Forward(s, *b[e - inner], threads);
      }
    });
    // Row by row: the rows' transforms, the sums of pointwise products of C's row and
    // their rows' inverse transforms, while the row is in the cache.
    loop(starts.size(), limbs, share, [&](std::size_t r, std::size_t) {
      const mp_size_t start = starts[r];
      for (auto& t : ta) t->RowForward(s, r, start);
      if (first)
        for (auto& t : tb) t->RowForward(s, r, start);
      std::vector<mp_limb_t> row = scratch.Take();
      mp_limb_t* product = row.data();
      mp_limb_t* tt = product + size;
      mp_limb_t* sums = tt + 2 * size;
      for (std::size_t j = 0; j < cols; ++j) {
        for (std::size_t q = 0; q < n1; ++q) {
          mp_limb_t* out = sums + (j * n1 + q) * size;
          const auto at = start + static_cast<mp_size_t>(q);
          for (std::size_t k = 0; k < inner; ++k) {
            mp_limb_t* target = k == 0 ? out : product;
            Fft().mulmod(target, ta[k]->Coefficient(at), tb[k * cols + j]->Coefficient(at), s.n,
                         s.w, tt);
            if (k == 0) continue;
            // Both below 2^(n·w) + 1: the top limb takes the carry, normalised at once.
            mpn_add_n(out, out, product, s.size);
            Fft().normmod(out, s.limbs);
          }
        }
      }
      // A's row is read to its end: C's row takes its place.
      for (std::size_t j = 0; j < cols; ++j) {
        Transform& sum = result(j);
        for (std::size_t q = 0; q < n1; ++q) {
          mpn_copyi(sum.Coefficient(start + static_cast<mp_size_t>(q)), sums + (j * n1 + q) * size,
                    s.size);
        }
        sum.RowInverse(s, r, start);
      }
      scratch.Give(std::move(row));
    });
    // A sum of `inner` products of la- and lb-limb numbers takes a limb more than one.
    loop(cols, limbs, share, [&](std::size_t j, std::size_t threads) {
      result(j).Inverse(s, *c[i * cols + j], pieces, la + lb + 1, threads);
    });
  }
}

TSharedTransformsFrom::TSharedTransformsFrom(std::size_t limbs)
    : old_(least_for_tests.exchange(limbs == 0 ? tuning::kNever : limbs)) {}

TSharedTransformsFrom::~TSharedTransformsFrom() { least_for_tests.store(old_); }

}  // namespace exact_count
