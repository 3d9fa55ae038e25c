#pragma once
// The decimal conversion of large GMP integers on several threads. GMP converts on one
// thread; here a number is cut by powers of 10^(9·2^k) into halves that are converted on
// separate threads, down to pieces where GMP's own conversion pays, and each piece is
// written straight into its place in the result. A power of ten is a power of five and a
// shift, so the table holds the powers 5^(9·2^k), each the square of the one below. The
// large cuts, few and on the path that every piece waits for, divide through reciprocals
// of the powers, so that their products run on all threads (reciprocal_division.h).

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <memory>

#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/reciprocal_division.h"
#include "kalvor/exact_count/task_pool.h"

namespace exact_count {

/// 5^(9·2^k) for k = 0, 1, ...: the table the conversion divides by, shared read-only by
/// its threads; for the large ones also their reciprocals, so that the cuts by them divide
/// through products that run on several threads.
class DecimalPowers {
 public:
  /// The powers that a number of `limbs` limbs of 10^9 needs (the largest below half of
  /// it), by `multiply`; reciprocals to come for those of 5^(9·2^k) with 2^k ≥
  /// `reciprocal_limbs` (none for zero).
  /// From a top at level `parts_level` on (0: kDecimalPartsLevel) the first cut's quotient
  /// comes in kDecimalTopParts parts and the next level's in halves.
  DecimalPowers(std::size_t limbs, std::size_t reciprocal_limbs, const IntegerProduct& multiply,
                std::size_t parts_level = 0);
  /// Whether levels below the largest take reciprocals.
  bool HasLowerReciprocals() const;
  /// The largest power's reciprocal (by Newton's iteration), if it takes one: half as
  /// wide as the first cut's quotient, which comes in two halves.
  void TopReciprocal(const IntegerProduct& multiply);
  /// The reciprocals below the largest: the first by Newton's iteration, each further one
  /// from the one above. The first cut needs none of them and may run meanwhile.
  void LowerReciprocals(const IntegerProduct& multiply);
  /// 5^(9·2^k); k below Count().
  mpz_srcptr Five(std::size_t k) const { return powers_[k].get(); }
  /// The reciprocal of Five(k), or null where the cut by it goes to GMP's division.
  const Reciprocal* Inverse(std::size_t k) const { return inverses_[k].get(); }
  std::size_t Count() const { return powers_.size(); }
  /// The parts of the first cut's quotient.
  std::size_t TopParts() const { return top_parts_; }
  /// The bits of level k's reciprocal (0: none).
  mp_bitcnt_t Precision(std::size_t k) const { return k < precision_.size() ? precision_[k] : 0; }

 private:
  MpzList powers_;
  std::vector<std::unique_ptr<Reciprocal>> inverses_;
  std::vector<mp_bitcnt_t> precision_;  ///< of each level's reciprocal; 0: none
  std::size_t top_parts_ = 2;
};

/// How the conversion is cut. Zeros: chosen from the size and the threads.
struct DecimalCut {
  std::size_t leaf_limbs = 0;  ///< pieces of at most this many limbs of 10^9 go to GMP
  /// Cuts whose low part has at least this many limbs of 10^9 divide through the
  /// reciprocal of their power of five.
  std::size_t reciprocal_limbs = 0;
  /// From a first cut at this level on its quotient comes in parts (DecimalPowers).
  std::size_t parts_level = 0;
};

/// Bytes the conversion of a number of `bits` bits on `threads` threads takes besides the
/// number and the result: the table and its reciprocals, the pieces in flight, the
/// products' and GMP's scratch at the top and the stacks of the products' threads.
std::uint64_t DecimalConversionMemory(std::uint64_t bits, std::size_t threads);

/// Writes `value`, below 10^(9 × limbs), as `limbs` limbs of 10^9, most significant first,
/// from `out` on, on the threads of `pool`. `converted(limbs)` is called after each piece
/// with the number of its limbs, from the thread that converted it. Raises
/// platform::ERangeError when the value is negative or does not fit.
void ToDecimalLimbsOnThreads(mpz_srcptr value, std::int32_t* out, std::size_t limbs, TaskPool& pool,
                             const std::function<void(std::size_t)>& converted,
                             DecimalCut cut = {});

/// The table and every reciprocal that ToDecimalLimbsOnThreads of a number into `limbs`
/// limbs on `threads` threads divides by, made by `multiply`: they depend on the width
/// alone, so a caller that knows it may have them made ahead by threads that would
/// otherwise wait. Null where the conversion would not cut.
std::unique_ptr<DecimalPowers> DecimalPowersAhead(std::size_t limbs, std::size_t threads,
                                                  const IntegerProduct& multiply);

/// Bytes DecimalPowersAhead(limbs, …) holds when done, and at most while it runs on one
/// thread (its products' scratch beside it).
std::uint64_t DecimalPowersAheadMemory(std::size_t limbs);

/// As ToDecimalLimbsOnThreads, dividing by `ready`, made by DecimalPowersAhead(limbs,
/// pool.Threads(), …).
void ToDecimalLimbsOnThreads(mpz_srcptr value, std::int32_t* out, std::size_t limbs, TaskPool& pool,
                             const std::function<void(std::size_t)>& converted,
                             const DecimalPowers& ready);

/// The decimal digits of a non-negative `value`, as mpz_get_str gives them, on the threads
/// of `pool`. Raises platform::ERangeError for a negative value.
std::string ToDecimalStringOnThreads(mpz_srcptr value, TaskPool& pool, DecimalCut cut = {});

}  // namespace exact_count
