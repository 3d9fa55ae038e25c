#include "kalvor/exact_count/decimal_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/large_product.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace exact_count {

namespace {

constexpr std::size_t kDigitsPerLimb = 9;

// The k of the cut of a piece of `limbs` limbs (at least 2): the low half gets 2^k limbs,
// the largest power of two below `limbs`, so every cut falls on the same places and one
// table serves them all.
std::size_t CutLevel(std::size_t limbs) {
  std::size_t k = 0;
  while ((std::size_t{2} << k) < limbs) ++k;
  return k;
}

// An upper bound of the bits of a quotient below 10^(9 · limbs).
mp_bitcnt_t QuotientBits(std::size_t limbs) {
  return static_cast<mp_bitcnt_t>(
             std::floor(static_cast<double>(kDigitsPerLimb * limbs) * std::log2(10.0))) +
         2;
}

std::size_t LeafLimbs(std::size_t limbs, std::size_t threads, DecimalCut cut) {
  if (cut.leaf_limbs > 0) return cut.leaf_limbs;
  if (threads <= 1) return limbs;
  return std::max(tuning::kDecimalLeastLeafLimbs,
                  limbs / (threads * tuning::kDecimalLeavesPerThread));
}

// Beside the first cut, on `beside_threads` of the threads, the reciprocals of the lower
// levels, which that cut does not need: products scale poorly beyond a few threads, so two
// on part of the threads each take little longer than one. Before it, on its threads, its
// own reciprocal.
struct TopWork {
  std::function<void(unsigned)> beside;
  std::function<void(unsigned)> before;
  unsigned beside_threads = 0;
};

// Where the digits go: nine characters or one limb of 10^9 for each limb.
struct Target {
  char* digits = nullptr;
  std::int32_t* limbs = nullptr;
};

// The threads for a piece of `part` limbs out of `whole`: in proportion, rounded up (a
// thread that waits for another's share costs more than one too many).
unsigned ShareOf(unsigned threads, std::size_t part, std::size_t whole) {
  const auto share = (static_cast<unsigned long long>(threads) * part + whole - 1) / whole;
  return static_cast<unsigned>(std::max<unsigned long long>(share, 1));
}

IntegerProduct ProductOn(unsigned threads) {
  return
      [threads](mpz_ptr r, mpz_srcptr a, mpz_srcptr b) { LargeProductInPieces(r, a, b, threads); };
}

class Conversion {
 public:
  Conversion(TaskPool& pool, const DecimalPowers& powers, Target target, std::size_t leaf_limbs,
             const std::function<void(std::size_t)>* converted)
      : pool_(pool),
        powers_(powers),
        target_(target),
        leaf_limbs_(leaf_limbs),
        converted_(converted) {}

  // Converts `value` into the limbs [at, at + limbs) of the result. An `owned` value is
  // freed as soon as it is cut, so that the pieces in flight hold about one number's
  // worth of memory, not one for each level.
  // The products of its cut take `threads` threads: all of them at the top, and each half
  // a share by its size.
  // `top`, given for the first cut, says what runs beside it and before it.
  void Convert(mpz_srcptr value, Mpz* owned, std::size_t at, std::size_t limbs, unsigned threads,
               const TopWork* top = nullptr) const {
    if (limbs <= leaf_limbs_ || limbs < 2) {
      Leaf(value, at, limbs);
      if (owned != nullptr) *owned = Mpz();
      return;
    }
    const std::size_t k = CutLevel(limbs);
    const std::size_t low_limbs = std::size_t{1} << k;
    Mpz high;
    Mpz low;
    if (top != nullptr && top->beside) {
      TaskPool::Group besides(pool_);
      const unsigned share = std::clamp(top->beside_threads, 1u, std::max(threads - 1, 1u));
      besides.Run([&] { top->beside(share); });
      if (top->before) top->before(std::max(threads - share, 1u));
      // The cut's products may take all threads: those of the side's products that finish
      // first are then free for it (FLINT's pool hands out only threads that are free).
      Cut(value, k, threads, high, low);
      besides.Wait();
    } else {
      if (top != nullptr && top->before) top->before(threads);
      Cut(value, k, threads, high, low);
    }
    if (owned != nullptr) *owned = Mpz();
    TaskPool::Group group(pool_);
    const unsigned high_threads = ShareOf(threads, limbs - low_limbs, limbs);
    const unsigned low_threads = ShareOf(threads, low_limbs, limbs);
    group.Run([&] { Convert(high.get(), &high, at, limbs - low_limbs, high_threads); });
    Convert(low.get(), &low, at + (limbs - low_limbs), low_limbs, low_threads);
    group.Wait();
  }

 private:
  // value = high · 10^e + low with e = 9 · 2^k digits. 10^e = 5^e · 2^e: the division is
  // by the smaller 5^e, and the shift and the low bits are free. The large cuts divide
  // through the power's reciprocal, so that their products run on all threads.
  void Cut(mpz_srcptr value, std::size_t k, unsigned threads, Mpz& high, Mpz& low) const {
    const mp_bitcnt_t e = kDigitsPerLimb << k;
    Mpz shifted;
    mpz_fdiv_q_2exp(shifted.get(), value, e);
    mpz_fdiv_r_2exp(low.get(), value, e);
    Mpz rest;
    if (const Reciprocal* inverse = powers_.Inverse(k)) {
      inverse->Divide(high.get(), rest.get(), shifted.get(), ProductOn(threads));
    } else {
      mpz_tdiv_qr(high.get(), rest.get(), shifted.get(), powers_.Five(k));
    }
    shifted = Mpz();
    mpz_mul_2exp(rest.get(), rest.get(), e);
    mpz_add(low.get(), low.get(), rest.get());
  }

  void Leaf(mpz_srcptr value, std::size_t at, std::size_t limbs) const {
    if (mpz_sgn(value) < 0) throw platform::ERangeError("the count outgrew its width");
    std::vector<char> text(mpz_sizeinbase(value, 10) + 2);
    mpz_get_str(text.data(), 10, value);
    const std::size_t digits = std::strlen(text.data());
    if (digits > kDigitsPerLimb * limbs) {
      throw platform::ERangeError("the count outgrew its width");
    }
    if (target_.digits != nullptr) {
      char* to = target_.digits + at * kDigitsPerLimb;
      const std::size_t zeros = kDigitsPerLimb * limbs - digits;
      std::memset(to, '0', zeros);
      std::memcpy(to + zeros, text.data(), digits);
    } else {
      std::int32_t* to = target_.limbs + at;
      std::fill_n(to, limbs, 0);
      std::size_t end = digits;
      for (std::size_t limb = limbs; limb > 0 && end > 0; --limb) {
        const std::size_t begin = end >= kDigitsPerLimb ? end - kDigitsPerLimb : 0;
        std::int32_t v = 0;
        for (std::size_t d = begin; d < end; ++d) v = v * 10 + (text[d] - '0');
        to[limb - 1] = v;
        end = begin;
      }
    }
    if (converted_ != nullptr && *converted_) (*converted_)(limbs);
  }

  TaskPool& pool_;
  const DecimalPowers& powers_;
  const Target target_;
  const std::size_t leaf_limbs_;
  const std::function<void(std::size_t)>* converted_;
};

// The threads for the lower reciprocals beside the first cut, by the work of each side, in
// bits of the products' operands (a product costs about their sum): Newton's iteration to
// p bits about 5p, the chain below a level of p bits 3.4p (each level a product of its
// precision by its power, 0.7 of it, and half the one above), the first cut by a
// reciprocal of h bits and a divisor of d its parts of 2h + (h + d) each.
unsigned BesideThreads(const DecimalPowers& powers, unsigned threads) {
  const std::size_t top = powers.Count() - 1;
  const double h = static_cast<double>(powers.Precision(top));
  const double d = static_cast<double>(mpz_sizeinbase(powers.Five(top), 2));
  const double p = static_cast<double>(powers.Precision(top - 1));
  const double cut = 5 * h + static_cast<double>(powers.TopParts()) * (3 * h + d);
  const double lower = 5 * p + 3.4 * p;
  return static_cast<unsigned>(std::lround(threads * lower / (lower + cut)));
}

// The table's width: none for a number that is not cut.
std::size_t PowersLimbs(std::size_t limbs, std::size_t threads, DecimalCut cut) {
  return limbs > LeafLimbs(limbs, threads, cut) ? limbs : 0;
}

std::size_t ReciprocalLimbs(DecimalCut cut) {
  return cut.reciprocal_limbs > 0 ? cut.reciprocal_limbs : tuning::kDecimalReciprocalLimbs;
}

void ConvertOnThreads(mpz_srcptr value, Target target, std::size_t limbs, TaskPool& pool,
                      const std::function<void(std::size_t)>* converted, DecimalCut cut,
                      const DecimalPowers* ready = nullptr) {
  if (mpz_sgn(value) < 0) throw platform::ERangeError("the count outgrew its width");
  platform::RequireMemory(DecimalConversionMemory(mpz_sizeinbase(value, 2), pool.Threads()));
  const std::size_t leaf_limbs = LeafLimbs(limbs, pool.Threads(), cut);
  const auto threads = static_cast<unsigned>(pool.Threads());
  // A table made for another width would lack the cuts this one takes.
  if (ready != nullptr && limbs > leaf_limbs && ready->Count() == CutLevel(limbs) + 1) {
    Conversion(pool, *ready, target, leaf_limbs, converted)
        .Convert(value, nullptr, 0, limbs, threads);
    return;
  }
  DecimalPowers powers(PowersLimbs(limbs, threads, cut), ReciprocalLimbs(cut), ProductOn(threads),
                       cut.parts_level);
  TopWork top;
  top.before = [&](unsigned share) { powers.TopReciprocal(ProductOn(share)); };
  if (powers.HasLowerReciprocals()) {
    top.beside = [&](unsigned share) { powers.LowerReciprocals(ProductOn(share)); };
    top.beside_threads = BesideThreads(powers, threads);
  }
  Conversion(pool, powers, target, leaf_limbs, converted)
      .Convert(value, nullptr, 0, limbs, threads, &top);
}

}  // namespace

DecimalPowers::DecimalPowers(std::size_t limbs, std::size_t reciprocal_limbs,
                             const IntegerProduct& multiply, std::size_t parts_level) {
  if (limbs < 2) return;
  const std::size_t levels = CutLevel(limbs) + 1;
  powers_.resize(levels);
  inverses_.resize(levels);
  mpz_ui_pow_ui(powers_[0].get(), 5, kDigitsPerLimb);
  for (std::size_t k = 1; k < levels; ++k) {
    multiply(powers_[k].get(), powers_[k - 1].get(), powers_[k - 1].get());
  }
  if (reciprocal_limbs == 0) return;
  std::size_t first = 0;
  while (first < levels && (std::size_t{1} << first) < reciprocal_limbs) ++first;
  if (first >= levels) return;
  // A cut at level k below the top divides a piece of at most 2^(k+1) limbs, its quotient
  // below 10^(9·2^k); the top cuts the whole number alone, its quotient below
  // 10^(9·(limbs − 2^k)). Each lower reciprocal but the first comes from the one above
  // it, which must hold a guard's more bits, at the cost of one product.
  constexpr mp_bitcnt_t kGuard = Reciprocal::kGuardBits;
  const std::size_t top = levels - 1;
  precision_.assign(levels, 0);
  for (std::size_t k = first; k < top; ++k) {
    precision_[k] = QuotientBits(std::size_t{1} << k) + kGuard;
    if (k > first) precision_[k] = std::max(precision_[k], precision_[k - 1] + kGuard);
  }
  // The level below the top takes Newton's iteration of its own beside the first cut, on
  // part of the threads: its quotients come in halves (Reciprocal::Divide), so that its
  // reciprocal is half as wide and leaves the first cut more threads; it still holds a
  // guard beyond the level below, whose quotients are half as wide.
  // Below kDecimalPartsLevel the reciprocals are short and cost little: the quotients come
  // whole below the top and in two halves at the top, as measured there.
  const bool parts_pay = top >= (parts_level > 0 ? parts_level : tuning::kDecimalPartsLevel);
  if (parts_pay && top >= first + 2) {
    constexpr std::size_t halves = tuning::kDecimalNextLevelParts;
    precision_[top - 1] = std::max(
        static_cast<mp_bitcnt_t>((QuotientBits(std::size_t{1} << (top - 1)) + halves - 1) / halves +
                                 2 * kGuard),
        precision_[top - 2] + kGuard);
  }
  // The first cut is the only one by its power: its quotient comes in parts as in long
  // division, and its reciprocal needs only a part's width.
  top_parts_ = parts_pay ? tuning::kDecimalTopParts : 2;
  precision_[top] = static_cast<mp_bitcnt_t>(
      (QuotientBits(limbs - (std::size_t{1} << top)) + top_parts_ - 1) / top_parts_ + 2 * kGuard);
}

bool DecimalPowers::HasLowerReciprocals() const {
  return Count() >= 2 && precision_.size() == Count() && precision_[Count() - 2] > 0;
}

void DecimalPowers::TopReciprocal(const IntegerProduct& multiply) {
  if (precision_.empty()) return;
  const std::size_t top = Count() - 1;
  inverses_[top] = std::make_unique<Reciprocal>(Five(top), precision_[top], multiply);
}

void DecimalPowers::LowerReciprocals(const IntegerProduct& multiply) {
  if (!HasLowerReciprocals()) return;
  // The top one is half as wide as its quotient, narrower than the next level needs:
  // that one takes Newton's iteration of its own, and each below it comes from the one
  // above, which holds more than a guard beyond it.
  const std::size_t below = Count() - 2;
  inverses_[below] = std::make_unique<Reciprocal>(Five(below), precision_[below], multiply);
  for (std::size_t k = below; k-- > 0 && precision_[k] > 0;) {
    inverses_[k] =
        std::make_unique<Reciprocal>(Five(k), *inverses_[k + 1], precision_[k], multiply);
  }
}

std::uint64_t DecimalConversionMemory(std::uint64_t bits, std::size_t threads) {
  // In bytes of the number: the table of powers of five below half of it (under 1); the
  // pieces of a level and the two halves of the one being cut (3); the shifted copy, the
  // remainder and GMP's division scratch at the top (4); the text of the digits (2.5)
  // and GMP's own scratch for the pieces being converted (its conversion of the whole
  // number alone takes 8). Measured on 15 threads from 10^7 to 10^9 bits: 13 to 18, with
  // what each thread's heap keeps of freed pieces. A number that is not cut is one piece
  // on one thread; a cut one puts a few small pieces on each thread besides.
  //
  // Where the large cuts divide through reciprocals, 4 more: the reciprocals (each level's
  // a little over its power's quotients, 1.5 in all at most), the quotient's estimate and
  // the product of the quotient and the divisor at the top, and the large products'
  // scratch, two of them at once (the first cut's beside the lower reciprocals). Measured
  // on 15 threads, GMP's and FLINT's allocations at their peak: 8.7, 10.4 and 10.6 at
  // 3·10^7, 10^8 and 3·10^8 bits against 7.4 to 8.0 for GMP's divisions (11.4 and 12.0
  // with the first cut's reciprocal as wide as its quotient).
  // Besides, the stacks of the product's threads.
  const std::uint64_t bytes = bits / 8 + 1;
  // A number in memory has fewer limbs than size_t holds; one beyond is refused anyway.
  const auto limbs =
      static_cast<std::size_t>(std::min<std::uint64_t>(bytes / sizeof(mp_limb_t), SIZE_MAX));
  const bool cut = limbs > tuning::kDecimalLeastLeafLimbs / 2;
  std::uint64_t need = 20 * bytes + (cut ? threads * (std::uint64_t{1} << 18) : 0);
  // A limb of 10^9 takes 29.9 bits; the operands of the large products are an eighth of
  // the number or more.
  const bool reciprocals = cut && threads > 1 && bits / 30 >= tuning::kDecimalReciprocalLimbs;
  if (reciprocals) {
    need += 4 * bytes;
    if (LargeProductUsesFft(limbs / 8, limbs / 8, static_cast<unsigned>(threads))) {
      need += platform::HelperThreadsMemory(platform::UsableCpus());
    }
  }
  return need;
}

void ToDecimalLimbsOnThreads(mpz_srcptr value, std::int32_t* out, std::size_t limbs, TaskPool& pool,
                             const std::function<void(std::size_t)>& converted, DecimalCut cut) {
  Target target;
  target.limbs = out;
  ConvertOnThreads(value, target, limbs, pool, &converted, cut);
}

std::unique_ptr<DecimalPowers> DecimalPowersAhead(std::size_t limbs, std::size_t threads,
                                                  const IntegerProduct& multiply) {
  const DecimalCut cut;
  if (PowersLimbs(limbs, threads, cut) == 0) return nullptr;
  auto powers = std::make_unique<DecimalPowers>(limbs, ReciprocalLimbs(cut), multiply);
  powers->TopReciprocal(multiply);
  powers->LowerReciprocals(multiply);
  return powers;
}

std::uint64_t DecimalPowersAheadMemory(std::size_t limbs) {
  // In bytes of the low part of the first cut (2^k limbs of 10^9): the table under 2, the
  // reciprocals and the scratch of their Newton steps on one thread beside them. GMP's
  // peak measured from 2^18 to 2^25 limbs: 3.8 to 4.2 of them, and 2^20 bytes at most
  // beside.
  if (limbs < 2) return 0;
  const std::uint64_t low = (std::uint64_t{1} << CutLevel(limbs)) * 30 / 8;
  return 5 * low + (std::uint64_t{2} << 20);
}

void ToDecimalLimbsOnThreads(mpz_srcptr value, std::int32_t* out, std::size_t limbs, TaskPool& pool,
                             const std::function<void(std::size_t)>& converted,
                             const DecimalPowers& ready) {
  Target target;
  target.limbs = out;
  ConvertOnThreads(value, target, limbs, pool, &converted, DecimalCut{}, &ready);
}

std::string ToDecimalStringOnThreads(mpz_srcptr value, TaskPool& pool, DecimalCut cut) {
  if (mpz_sgn(value) < 0) throw platform::ERangeError("the count outgrew its width");
  const std::size_t limbs = (mpz_sizeinbase(value, 10) + kDigitsPerLimb - 1) / kDigitsPerLimb;
  std::string digits(kDigitsPerLimb * std::max<std::size_t>(limbs, 1), '0');
  Target target;
  target.digits = digits.data();
  ConvertOnThreads(value, target, std::max<std::size_t>(limbs, 1), pool, nullptr, cut);
  // The first limb is padded with zeros; a value of zero keeps one.
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  digits.erase(0, first);
  return digits;
}

}  // namespace exact_count
