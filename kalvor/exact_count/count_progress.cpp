/*
 * Weighs the work of both counting methods so that progress can be measured against a total. For
 * the letter-by-letter count, the constructor fixes the total, each report recomputes the work
 * done from scratch, and positions go out only when they rise. For the product tree, the functions
 * price leaves and combining steps, and their recursive sum follows the split that the evaluation
 * itself makes.
 */
#include "kalvor/exact_count/count_progress.h"

#include <cmath>

#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_tuning.h"

namespace exact_count {

LetterByLetterProgress::LetterByLetterProgress(const TCountProgress& callbacks, std::size_t n,
                                               std::span<const std::size_t> run_letters,
                                               double join_work)
    : callbacks_(callbacks), n_(n), report_(n > kProgressFrom), join_work_(join_work) {
  if (report_ && callbacks_.set_max) callbacks_.set_max(static_cast<std::int64_t>(n));
  // Work is quadratic in a run's length, so it is summed run by run: two runs of 1000 letters
  // weigh half as much as one of 2000.
  for (std::size_t letters : run_letters) run_work_ += Steps(letters);
}

void LetterByLetterProgress::Runs(std::span<const std::size_t> letters) {
  double done = 0;
  for (std::size_t counted : letters) done += Steps(counted);
  Report(done);
}

// Counts the runs' work as complete, so an earlier call would jump ahead.
void LetterByLetterProgress::Join(double share) { Report(run_work_ + join_work_ * share); }

void LetterByLetterProgress::Finish() {
  if (report_ && reported_ < n_ && callbacks_.set_position) {
    callbacks_.set_position(static_cast<std::int64_t>(n_));
    reported_ = n_;
  }
}

double LetterByLetterProgress::Steps(std::size_t letters) {
  return 0.5 * static_cast<double>(letters) * static_cast<double>(letters) * kLimbsPerBit;
}

// Only words above kProgressFrom report, and only they are sure to have work to divide by:
// the empty word has none, and 0/0 converted to a position would be undefined.
void LetterByLetterProgress::Report(double done) {
  if (!report_ || !callbacks_.set_position) return;
  const auto position =
      static_cast<std::size_t>(static_cast<double>(n_) * done / (run_work_ + join_work_));
  if (position > reported_) {
    // Rounding can carry the position past n, hence the cap.
    callbacks_.set_position(static_cast<std::int64_t>(std::min(position, n_)));
    reported_ = position;
  }
}

std::size_t TreeProducts(TreeSegment kind, std::size_t sigma) {
  switch (kind) {
    case TreeSegment::kFull:
      return sigma * sigma * sigma + sigma * sigma;
    case TreeSegment::kRow:
      return sigma * sigma;
    case TreeSegment::kCol:
      return sigma * sigma + sigma;
  }
  return 0;
}

std::uint64_t TreeProductWork(std::size_t products, std::size_t letters) {
  // Each factor spans about half the letters, at most one bit per letter: letters / 2 / 64 limbs.
  // For 128 letters that gives 2 limbs and 44 units per product.
  const double limbs = static_cast<double>(letters) / 128.0 + 1.0;
  return static_cast<std::uint64_t>(static_cast<double>(products) *
                                    (40.0 + 2.0 * limbs * std::max(1.0, std::log2(limbs))));
}

std::uint64_t TreeLeafWork(std::size_t sigma, std::size_t letters) {
  return (sigma + 1) * (letters + 10 * sigma);
}

std::uint64_t TreeWork(TreeSegment kind, std::size_t letters, std::size_t sigma) {
  if (letters <= tuning::kLeafLetters) return TreeLeafWork(sigma, letters);
  // Must halve as Middle does and stop at the same leaf size, or the work reported would not add
  // up to this total.
  const std::size_t left = letters / 2;
  const TreeSegment left_kind = kind == TreeSegment::kRow ? TreeSegment::kRow : TreeSegment::kFull;
  const TreeSegment right_kind = kind == TreeSegment::kCol ? TreeSegment::kCol : TreeSegment::kFull;
  return TreeWork(left_kind, left, sigma) + TreeWork(right_kind, letters - left, sigma) +
         TreeProductWork(TreeProducts(kind, sigma), letters);
}

}  // namespace exact_count
