#pragma once
// The decimal conversion's table of powers and their reciprocals, made while the product
// tree still runs. They depend on the count's width alone, which is known before the first
// letter is counted; made after the tree, they are a chain of products on the path that
// every piece of the conversion waits for, which few threads can share. Made beside the
// tree by a thread of idle priority, they take only the CPUs that the tree's top leaves
// idle while its last, largest nodes wait for each other.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "kalvor/exact_count/decimal_conversion.h"
#include "platform/threads.h"

namespace exact_count {

/// Whether a count of `width` limbs of 10^9 over `different` letters on `threads` threads
/// has its table made ahead: where its table's chain is long enough to matter, and the
/// count as wide as its width (over one letter it is the letters + 1, converted at once).
bool DecimalAheadPays(std::size_t width, std::size_t different, std::size_t threads);

/// Bytes the table made ahead holds beside the tree, at most (0 where it is not made).
std::uint64_t DecimalAheadMemory(std::size_t width, std::size_t different, std::size_t threads);

/// For tests: while alive, tables are made ahead for widths from `limbs` on.
class TDecimalAheadFrom {
 public:
  explicit TDecimalAheadFrom(std::size_t limbs);
  ~TDecimalAheadFrom();
  TDecimalAheadFrom(const TDecimalAheadFrom&) = delete;
  TDecimalAheadFrom& operator=(const TDecimalAheadFrom&) = delete;

 private:
  std::size_t old_;
};

class TDecimalAhead {
 public:
  /// Starts making the table for a count of `width` limbs over `different` letters
  /// converted on `threads` threads, where that pays and a thread can be had.
  TDecimalAhead(std::size_t width, std::size_t different, std::size_t threads);
  /// Abandons the table at its next product (a count stopped on its way) and joins.
  ~TDecimalAhead();
  TDecimalAhead(const TDecimalAhead&) = delete;
  TDecimalAhead& operator=(const TDecimalAhead&) = delete;

  /// Normal priority from now on: where the tree kept every CPU busy, the table is still
  /// to be made when the tree's top begins, and must be done by its end. Calling thread.
  void Hasten();
  /// Waits for the table, at normal priority from now on; null where none was made (the
  /// conversion then makes its own).
  const DecimalPowers* Ready();

 private:
  std::atomic<bool> abandon_{false};
  bool hastened_ = false;
  std::unique_ptr<DecimalPowers> powers_;
  std::optional<platform::TIdleThread> thread_;
};

}  // namespace exact_count
