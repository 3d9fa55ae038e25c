#include <algorithm>
#include <cstdint>

#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_progress.h"
#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/decimal_conversion.h"
#include "platform/threads.h"

// What the product tree needs before it starts: its memory and its work, from n, the
// number of different letters and the threads.
namespace exact_count {

std::uint64_t ProductTreeMemory(std::size_t n, std::size_t sigma, std::size_t threads) {
  // Every entry of a segment's matrix is below 2^letters. The results of one level, their
  // children's and the products' temporaries coexist while a level is combined; each thread's
  // product needs scratch of a few operands. The decimal conversion of the count comes
  // after the matrices are freed, beside the count and the result.
  // In 64 bits, which a 32-bit size_t would not hold for a long word.
  const std::uint64_t entry_bytes = n / 8 + 64;
  const std::uint64_t matrices = 4 * (sigma * sigma + sigma + 2) * (entry_bytes + 32);
  const std::uint64_t scratch = threads * 4 * entry_bytes;
  const std::uint64_t decimal = DecimalConversionMemory(8 * entry_bytes, threads);
  return std::max(matrices + scratch, decimal) + entry_bytes + BigCountWidth(n) * 4 + (1u << 20) +
         platform::HelperThreadsMemory(threads);
}

TreeCountWork WorkOfTree(std::size_t n, std::size_t sigma) {
  const std::uint64_t conversion = tuning::kTreeConversionProducts * TreeProductWork(1, n);
  return {conversion, TreeWork(TreeSegment::kRow, n / 2, sigma) +
                          TreeWork(TreeSegment::kCol, n - n / 2, sigma) +
                          TreeProductWork(sigma, n) + conversion};
}

TCountNeed ProductTreeNeed(std::size_t n, std::size_t sigma, std::size_t usable_threads) {
  const std::size_t threads = ProductTreeThreads(WorkOfTree(n, sigma).total, usable_threads);
  return WithGmpReserve(ProductTreeMemory(n, sigma, threads));
}

}  // namespace exact_count
