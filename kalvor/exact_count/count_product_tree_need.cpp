#include <algorithm>
#include <cstdint>

#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_progress.h"
#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/decimal_conversion.h"
#include "kalvor/exact_count/large_product.h"
#include "platform/threads.h"

// What the product tree needs before it starts: its memory and its work, from n, the
// number of different letters and the threads.
namespace exact_count {

std::size_t ProductTreeMemory(std::size_t n, std::size_t sigma, std::size_t threads) {
  // Every entry of a segment's matrix is below 2^letters. The results of one level, their
  // children's and the products' temporaries coexist while a level is combined; each thread's
  // product needs scratch of a few operands. The decimal conversion of the count comes
  // after the matrices are freed, beside the count and the result.
  const std::size_t entry_bytes = n / 8 + 64;
  const std::size_t matrices = 4 * (sigma * sigma + sigma + 2) * (entry_bytes + 32);
  // Products on several threads each (at the top, where few run at once) take FLINT's
  // scratch instead, at most one for every two threads, each beside its product.
  const std::size_t half_limbs = entry_bytes / 16 + 1;  // a top product's factors
  const std::size_t fft_at_once = threads / 2;
  const std::size_t fft = LargeProductUsesFft(half_limbs, half_limbs, 2) && fft_at_once > 0
                              ? LargeProductsMemory(half_limbs, half_limbs,
                                                    static_cast<unsigned>(threads), fft_at_once) +
                                    fft_at_once * entry_bytes
                              : 0;
  const std::size_t scratch = std::max(threads * 4 * entry_bytes, fft);
  const std::size_t decimal = DecimalConversionMemory(8 * entry_bytes, threads);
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
