#pragma once
// The progress models of the exact count: positions for a progress bar in proportion to
// each method's work, reported from the calling thread only.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "kalvor/exact_count/count_types.h"

namespace exact_count {

// Letter by letter: a run's letters cost as many steps as the count has limbs, which grow
// in step with the letters, so i letters of a run take about i²/2 limb steps; the join of
// both ends (JoinWork) comes on top.
class LetterByLetterProgress {
 public:
  // Reports the maximum n at once, when n is above kProgressFrom. `run_letters`: the letters
  // of each run; `join_work`: the join's work in the same steps, 0 without one.
  LetterByLetterProgress(const TCountProgress& callbacks, std::size_t n,
                         std::span<const std::size_t> run_letters, double join_work);
  // The letters of each run counted in full so far.
  void Runs(std::span<const std::size_t> letters);
  // The share of the join done, from 0 to 1, after every run is done.
  void Join(double share);
  // The last position, n: the model's shares add up to the whole only up to rounding.
  void Finish();

 private:
  static double Steps(std::size_t letters);
  void Report(double done);

  const TCountProgress& callbacks_;
  std::size_t n_;
  bool report_;
  double run_work_ = 0;
  double join_work_;
  std::size_t reported_ = kProgressFrom;
};

// The product tree's work in units of about a nanosecond, by the kind of segment: a full
// product, the row of the left spine or the column of the right one (count_product_tree_nodes.cpp).
enum class TreeSegment { kFull, kRow, kCol };
// Products of numbers that combining two segments of that kind takes over σ letters.
std::size_t TreeProducts(TreeSegment kind, std::size_t sigma);
std::uint64_t TreeProductWork(std::size_t products, std::size_t letters);
std::uint64_t TreeLeafWork(std::size_t sigma, std::size_t letters);
// The work of a whole segment of that kind: it splits at its middle until it has at most
// kLeafLetters; a row splits into a row and a full product, a column into a full product
// and a column.
std::uint64_t TreeWork(TreeSegment kind, std::size_t letters, std::size_t sigma);

// Unwinds every thread's part of a count whose progress report has raised an error.
struct ProgressStopped {};

// Positions for the progress bar in proportion to the work model, reported from the calling
// thread only. When a report raises an error, the count stops: the error is kept for the
// calling thread to raise again, and every part of the count throws ProgressStopped from then on.
class TreeProgress {
 public:
  TreeProgress(const TCountProgress& callbacks, std::size_t n, std::uint64_t total)
      : callbacks_(callbacks), n_(n), total_(std::max<std::uint64_t>(total, 1)) {
    report_ = n > kProgressFrom && callbacks_.set_position;
    step_ = std::max<std::size_t>(1, (n - std::min(n, kProgressFrom)) / 1000);
    if (n > kProgressFrom && callbacks_.set_max) callbacks_.set_max(static_cast<std::int64_t>(n));
  }
  void Add(std::uint64_t work) { done_.fetch_add(work, std::memory_order_relaxed); }
  std::uint64_t Done() const { return done_.load(std::memory_order_relaxed); }
  // Calling thread only.
  void Report() {
    if (!report_) return;
    const double share =
        static_cast<double>(done_.load(std::memory_order_relaxed)) / static_cast<double>(total_);
    const auto span = static_cast<double>(n_ - kProgressFrom - 1);
    const auto position = std::min<std::size_t>(
        kProgressFrom + 1 + static_cast<std::size_t>(std::min(share, 1.0) * span), n_);
    ReportPosition(position);
  }
  void Finish() {
    if (report_) ReportPosition(n_);
  }
  void ThrowIfStopped() const {
    if (stopped_.load(std::memory_order_relaxed)) throw ProgressStopped{};
  }
  // Calling thread only, once every thread has left the count.
  [[noreturn]] void RaiseError() const { std::rethrow_exception(error_); }

 private:
  // A thousand steps are enough for any bar, and each report may repaint it.
  void ReportPosition(std::size_t position) {
    if (position <= reported_ || (position < n_ && position < reported_ + step_)) return;
    reported_ = position;
    try {
      callbacks_.set_position(static_cast<std::int64_t>(position));
    } catch (...) {
      error_ = std::current_exception();
      stopped_.store(true, std::memory_order_relaxed);
      report_ = false;
      throw ProgressStopped{};
    }
  }
  const TCountProgress& callbacks_;
  std::size_t n_;
  std::uint64_t total_;
  bool report_ = false;
  std::size_t reported_ = kProgressFrom;
  std::size_t step_ = 1;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<bool> stopped_{false};
  std::exception_ptr error_;
};

}  // namespace exact_count
