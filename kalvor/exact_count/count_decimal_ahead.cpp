#include "kalvor/exact_count/count_decimal_ahead.h"

#include <gmp.h>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/reciprocal_division.h"

namespace exact_count {

namespace {

// Raised out of a product to leave the table unmade.
struct Abandoned {};

std::atomic<std::size_t> from_for_tests{0};  // 0: the measured threshold

}  // namespace

bool DecimalAheadPays(std::size_t width, std::size_t different, std::size_t threads) {
  const std::size_t from = from_for_tests.load();
  return different >= 2 && threads > 1 && width >= (from > 0 ? from : tuning::kDecimalAheadLimbs);
}

TDecimalAheadFrom::TDecimalAheadFrom(std::size_t limbs) : old_(from_for_tests.exchange(limbs)) {}

TDecimalAheadFrom::~TDecimalAheadFrom() { from_for_tests.store(old_); }

std::uint64_t DecimalAheadMemory(std::size_t width, std::size_t different, std::size_t threads) {
  return DecimalAheadPays(width, different, threads) ? DecimalPowersAheadMemory(width) : 0;
}

TDecimalAhead::TDecimalAhead(std::size_t width, std::size_t different, std::size_t threads) {
  if (!DecimalAheadPays(width, different, threads)) return;
  thread_.emplace([this, width, threads] {
    // GMP's products on this thread alone: the tree's threads are FLINT's.
    const IntegerProduct multiply = [this](mpz_ptr r, mpz_srcptr a, mpz_srcptr b) {
      if (abandon_.load(std::memory_order_relaxed)) throw Abandoned{};
      GmpProduct(r, a, b);
    };
    try {
      powers_ = DecimalPowersAhead(width, threads, multiply);
    } catch (...) {  // abandoned, or short of memory: the conversion makes its own
      powers_.reset();
    }
  });
  if (!thread_->Started()) thread_.reset();
}

TDecimalAhead::~TDecimalAhead() {
  abandon_ = true;
  thread_.reset();
}

void TDecimalAhead::Hasten() {
  if (thread_ && !hastened_) thread_->Hasten();
  hastened_ = true;
}

const DecimalPowers* TDecimalAhead::Ready() {
  if (thread_) thread_->Join();
  return powers_.get();
}

}  // namespace exact_count
