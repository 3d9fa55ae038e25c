#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_decimal_ahead.h"
#include "kalvor/exact_count/count_paired_product.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_progress.h"
#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/decimal_conversion.h"
#include "kalvor/exact_count/large_product.h"
#include "kalvor/exact_count/large_product_side.h"
#include "kalvor/exact_count/shared_transforms.h"
#include "platform/threads.h"

// What the product tree needs before it starts: its memory and its work, from n, the
// number of different letters and the threads.
//
// The memory is the tree's own peak, bounded level by level as count_product_tree_nodes.cpp
// holds its numbers: while a node combines, its two children's parts, its own and the
// temporaries of its products (a full node's terms of rows and columns in pairs, below
// that size Strassen's over four, six and eight letters) are alive, and each product in
// flight has GMP's scratch beside them; while a large node's halves run as separate tasks, both
// may be at their own peak at once. At most one product per thread is in flight, so the
// threads are shared out among the branches in the way that holds the most. An entry's
// size is the most any word of that many letters can give, not 2^letters: the count of a
// word over σ letters is largest for the letters in turn (then it grows by the σ-bonacci
// constant), and every entry of a segment's matrix is at most the count of one letter
// more (a row from a unit state is the row from the empty word after that letter).
//
// A node beyond its own parts has a thread in it: a thread that waits for a node's
// products or halves runs only tasks of that node and of the groups made inside them
// (task_pool.h), so a node whose products are done is never left holding its combining
// step while its thread works on another branch. Beside the numbers, malloc's arenas
// (ProductTreeArenaBytes, count_product_tree.cpp) and the large blocks kept for reuse.
namespace exact_count {

namespace {

using tuning::kLeafLetters;
using tuning::kParallelProductLimbs;
using tuning::kStrassenLimbs;

// Bytes in 64 bits: a long word's need passes a 32-bit size_t, and cut to it, it would
// pass the memory check. Limbs are GMP's: 64 bits, or 32 on 32-bit Windows, where a
// leaf's number takes four.
using Bytes = std::uint64_t;
constexpr std::size_t kLeafLimbs = 128 / GMP_NUMB_BITS;

// log2 of the largest growth of the count per letter over σ letters: the root in (1, 2)
// of x^σ = x^(σ−1) + … + x + 1. Over one letter the count is only n + 1.
double BitsPerLetter(std::size_t sigma) {
  if (sigma < 2) return 0;
  double low = 1;
  double high = 2;
  for (int i = 0; i < 64; ++i) {
    const double x = (low + high) / 2;
    double sum = 0;  // 1 + x + … + x^(σ−1)
    double power = 1;
    for (std::size_t k = 0; k < sigma; ++k, power *= x) sum += power;
    (power > sum ? high : low) = x;
  }
  return std::log2(high);
}

std::size_t EntryBitsAt(std::size_t letters, std::size_t sigma, double bits_per_letter) {
  // Below 2^((letters + 1)·β + 1) (over one letter letters + 2), with a bit to spare.
  if (sigma < 2) return static_cast<std::size_t>(std::log2(static_cast<double>(letters) + 2)) + 2;
  return static_cast<std::size_t>(std::ceil((static_cast<double>(letters) + 1) * bits_per_letter)) +
         2;
}

// The tree's peak in bytes, by segment and by the products in flight in it.
class PeakModel {
 public:
  PeakModel(std::size_t n, std::size_t sigma, std::size_t threads)
      : sigma_(sigma),
        threads_(threads),
        bits_per_letter_(BitsPerLetter(sigma)),
        spawn_from_(TreeTaskLetters(n, threads)) {}

  // The whole tree; its count is the last of Root's numbers.
  Bytes Root(std::size_t n) {
    if (n <= kLeafLetters) return NumberBytes(kLeafLimbs);
    const std::size_t left = n / 2;
    const Peaks children = Children(Peak(kRow, left), Peak(kCol, n - left), n);
    const Bytes held = Held(kRow, left) + Held(kCol, n - left) + CountBytes(n);
    const std::size_t operand = Operand(n - left) + 1;
    // x · y: its σ products side by side (ForEach), each kept until they are summed.
    const std::size_t at_once =
        threads_ == 1 || operand < kParallelProductLimbs ? 1 : std::min(threads_, sigma_);
    const bool shares = SharedTransformsMayPay(1, sigma_, 1, operand);
    may_share_ = may_share_ || shares;
    const Bytes scratch = shares && DeclinedOnOneThread(1, 1, operand)
                              ? at_once * ProductScratchBytes(operand, operand)
                              : Scratch(operand, threads_, at_once);
    Bytes top = held + sigma_ * NumberBytes(2 * operand) + scratch;
    // x · y with each entry transformed once.
    if (shares) top = std::max(top, held + SharedTransformsMemory(1, sigma_, 1, operand, threads_));
    return std::max(children[threads_], top);
  }

  // Whether some node of the tree (after Root) may share its products' transforms.
  bool MayShare() const { return may_share_; }

  // The tree's count: a number of its most bits, for the decimal conversion.
  std::size_t CountBits(std::size_t n) const { return EntryBits(n); }
  Bytes CountBytes(std::size_t n) const { return NumberBytes(Wide(n)); }

 private:
  enum Kind { kFull, kRow, kCol };
  using Peaks = std::vector<Bytes>;  // by the products in flight, 0 … threads

  std::size_t EntryBits(std::size_t letters) const {
    return EntryBitsAt(letters, sigma_, bits_per_letter_);
  }
  // An entry's allocation, with malloc's header and, for a mapped one, its last page.
  static Bytes NumberBytes(std::size_t limbs) {
    return Bytes{limbs} * sizeof(mp_limb_t) + (limbs >= 2048 ? 4096 + 64 : 32);
  }
  std::size_t Entries(Kind kind) const {
    return kind == kFull ? sigma_ * sigma_ + sigma_ : kind == kRow ? sigma_ : sigma_ + 1;
  }
  // A segment's parts once it is done.
  Bytes Held(Kind kind, std::size_t letters) const {
    return Entries(kind) * NumberBytes(letters <= kLeafLetters ? kLeafLimbs : Wide(letters));
  }
  // Limbs of an entry's value: a leaf's, or as many as its bits.
  std::size_t Operand(std::size_t letters) const {
    return letters <= kLeafLetters ? kLeafLimbs
                                   : (EntryBits(letters) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
  }
  // Limbs GMP allocates for an entry above the leaves: a product's result as wide as its
  // operands together, a sum (of products, of Strassen's parts) a limb or two wider.
  std::size_t Wide(std::size_t letters) const {
    const std::size_t half = letters / 2;
    return Operand(half) + Operand(letters - half) + 2;
  }

  // Strassen–Winograd's temporaries in a product of m×m matrices whose entries have
  // `limbs` limbs, and the products it may have in flight at once (as MatMul runs them).
  std::pair<Bytes, std::size_t> MatMul(std::size_t m, std::size_t limbs) const {
    if (m % 2 != 0 || m < 4 || limbs < kStrassenLimbs) return {0, m * m};
    const std::size_t h = m / 2;
    const auto [inner, products] = MatMul(h, limbs + 1);
    const Bytes sums = 8 * h * h * NumberBytes(limbs + 1);
    const Bytes results = 7 * h * h * NumberBytes(2 * limbs + 4);
    return {sums + results + 7 * inner, 7 * products};
  }

  // The halves' peaks (`a` the left one's) while they run. A half that no thread is in has
  // not begun or is done: it holds its parts at most (peaks[0]). A half holds more only
  // while a thread is in it, so the threads are shared out in the way that holds most.
  Peaks Children(const Peaks& a, const Peaks& b, std::size_t letters) const {
    Peaks out(threads_ + 1, 0);
    for (std::size_t t = 0; t <= threads_; ++t) {
      if (letters < spawn_from_) {  // the left half is done before the right one starts
        out[t] = std::max(a[t], a[0] + b[t]);
      } else {
        for (std::size_t ta = 0; ta <= t; ++ta) out[t] = std::max(out[t], a[ta] + b[t - ta]);
      }
    }
    return out;
  }

  // The scratch of `at_once` products of `limbs`-limb entries side by side on `threads`
  // threads: GMP's, each on a thread of its own, or, where they are large enough to share
  // the threads, FLINT's with its pool and each one's product beside the sum it joins.
  // Each takes TreeItemThreads of them, the share divided rounded up.
  static Bytes Scratch(std::size_t limbs, std::size_t threads, std::size_t at_once) {
    const Bytes gmp = at_once * ProductScratchBytes(limbs, limbs);
    const std::size_t each = (threads + at_once - 1) / at_once;
    if (!LargeProductUsesFft(limbs, limbs, static_cast<unsigned>(each))) return gmp;
    const Bytes flint =
        LargeProductsMemory(limbs, limbs, static_cast<unsigned>(each * at_once), at_once) +
        at_once * 2 * limbs * sizeof(mp_limb_t);
    return std::max(gmp, flint);
  }

  // Whether a node whose product (rows×σ by σ×cols) may share its transforms, for factors
  // of up to `operand` limbs, multiplies only on one thread a product, by GMP, when it does
  // not share them. The node decides by one factor's limbs (Shared in
  // count_product_tree_nodes.cpp), and its products take their threads by the same limbs
  // (TreeItemThreads), as do the idle threads it borrows (Lendable): declined, that factor is
  // below the least limbs that pay, and where FLINT's threads do not take so few, every
  // product is GMP's on one thread and none is lent. Its factors may still be as large as
  // the node's (the other factor's entries, or in pairs their sums), which bounds their
  // scratch.
  bool DeclinedOnOneThread(std::size_t rows, std::size_t cols, std::size_t operand) const {
    const std::size_t below = SharedTransformsDeclineBelow(rows, sigma_, cols, operand);
    return below != 0 && !LargeProductUsesFft(below - 1, below - 1, 2);
  }

  const Peaks& Peak(Kind kind, std::size_t letters) {
    const auto key = std::make_pair(static_cast<int>(kind), letters);
    if (const auto found = memo_.find(key); found != memo_.end()) return found->second;
    Peaks peaks(threads_ + 1, Held(kind, letters));
    if (letters > kLeafLetters) {
      const std::size_t half = letters / 2;
      const Kind left = kind == kRow ? kRow : kFull;
      const Kind right = kind == kCol ? kCol : kFull;
      peaks = Children(Peak(left, half), Peak(right, letters - half), letters);
      Bytes held = Held(left, half) + Held(right, letters - half) + Held(kind, letters);
      std::size_t products = Entries(kind);
      const std::size_t operand = std::max(Operand(half), Operand(letters - half));
      Bytes per_product = 0;  // beside each product in flight
      if (kind == kFull && PairedProductPays(sigma_, operand)) {
        // The rows' and the columns' terms, each a sum of products, held to the end; each
        // entry's two sums of a pair beside its product.
        held += (2 * sigma_ + 1) * NumberBytes(2 * operand + 5);
        products = sigma_ * (sigma_ + 1) + 2 * sigma_ + 1;
        per_product = 2 * NumberBytes(operand + 2);
      } else if (kind == kFull) {
        const auto [temps, in_flight] = MatMul(sigma_, operand);
        held += temps;
        products = sigma_ + in_flight;
      }
      // Products run on one thread while the numbers are small (ForEach).
      if (threads_ == 1 || operand < kParallelProductLimbs) products = 1;
      // The node's product with each entry transformed once (from where its factors, at
      // most `operand` limbs, may pay for it): (x_l; Q_l) Q_r for a full node, x_l Q_r on
      // the left spine, (x_l; Q_l) y_r on the right one.
      const std::size_t rows = kind == kRow ? 1 : sigma_ + 1;
      const std::size_t cols = kind == kCol ? 1 : sigma_;
      const bool shares = SharedTransformsMayPay(rows, sigma_, cols, operand);
      may_share_ = may_share_ || shares;
      const bool one_thread = shares && DeclinedOnOneThread(rows, cols, operand);
      if (one_thread && kind == kFull && PairedProductPays(sigma_, operand)) {
        // Declined, a full node's right child has every entry of Q below the least limbs
        // that pay, `below`, and those of x too, within a limb: x[c] is below the sum of
        // column c of Q (the same steps from the empty word and from all unit states at
        // once keep the latter above the former plus one). Allocated, an entry holds at
        // most its factors' limbs together, two more: its factors are its children's
        // entries (or sums of two), no larger than its own, since every letter's matrix is
        // at least the identity. So are its columns' terms. The node's own entries are
        // summed in pairs of sums as wide as the left child's (or, below 128 limbs of the
        // right one, one product at a time, with less).
        const std::size_t below = SharedTransformsDeclineBelow(rows, sigma_, cols, operand);
        held -= Held(right, letters - half) + sigma_ * NumberBytes(2 * operand + 5);
        held += Entries(kFull) * NumberBytes(2 * below + 4) + sigma_ * NumberBytes(2 * below + 5);
      }
      // Where they run on FLINT's threads, they may borrow every thread that waits meanwhile.
      const bool borrows = !one_thread && LargeProductUsesFft(operand, operand, 2);
      for (std::size_t t = 1; t <= threads_; ++t) {
        const std::size_t at_once = std::min(t, products);
        Bytes scratch = one_thread ? at_once * ProductScratchBytes(operand + 1, operand + 1)
                                   : Scratch(operand + 1, t, at_once);
        if (borrows) scratch = std::max(scratch, Scratch(operand + 1, threads_, at_once));
        peaks[t] = std::max(peaks[t], held + scratch + at_once * per_product);
      }
      // Shared, its transforms beside the node's parts and no products, on as many threads
      // as it may borrow: all of them.
      if (shares) {
        const Bytes parts = Held(left, half) + Held(right, letters - half) + Held(kind, letters);
        const Bytes shared = parts + SharedTransformsMemory(rows, sigma_, cols, operand, threads_);
        for (std::size_t t = 1; t <= threads_; ++t) peaks[t] = std::max(peaks[t], shared);
      }
      peaks[0] = Held(kind, letters);
    }
    return memo_.emplace(key, std::move(peaks)).first->second;
  }

  std::size_t sigma_;
  std::size_t threads_;
  double bits_per_letter_;
  std::size_t spawn_from_;
  bool may_share_ = false;
  std::map<std::pair<int, std::size_t>, Peaks> memo_;
};

}  // namespace

std::size_t TreeItemThreads(std::size_t count, std::size_t limbs, std::size_t share) {
  if (count == 0 || count >= share || !LargeProductUsesFft(limbs, limbs, 2)) return 1;
  return (share + count - 1) / count;
}

std::uint64_t ProductScratchBytes(std::size_t limbs_a, std::size_t limbs_b) {
  // mpz_addmul's product into a temporary beside the sum, and mpn_mul's own scratch for it
  // (its FFT's pieces): measured on GMP 6.2 from 2·10^3 to 5·10^6 limbs, operands of
  // equal size to a tenth, at most 4.98 times both operands' limbs, the temporary
  // included. Below about 3000 limbs GMP takes its scratch from the stack.
  return (Bytes{limbs_a} + limbs_b) * sizeof(mp_limb_t) * 21 / 4;
}

std::uint64_t ProductTreeOwnPeak(std::size_t n, std::size_t sigma, std::size_t threads) {
  return PeakModel(n, sigma, threads).Root(n);
}

namespace {

// The tree's peak with the conversion's table made beside it, or after it, the count and
// its decimal conversion, by `model` (made for n, σ and the threads).
std::uint64_t NumbersPeakBy(PeakModel& model, std::size_t n, std::size_t sigma,
                            std::size_t threads) {
  const std::uint64_t decimal =
      model.CountBytes(n) + DecimalConversionMemory(model.CountBits(n), threads);
  return std::max(model.Root(n) + DecimalAheadMemory(BigCountWidth(n), sigma, threads), decimal);
}

// Large blocks kept, from the numbers' peak (ProductTreeKeptBytes).
std::uint64_t KeptBytesBeside(std::uint64_t numbers_peak) { return numbers_peak / 8; }

}  // namespace

std::uint64_t ProductTreeNumbersPeak(std::size_t n, std::size_t sigma, std::size_t threads) {
  PeakModel model(n, sigma, threads);
  return NumbersPeakBy(model, n, sigma, threads);
}

namespace {

struct TreeMemory {
  std::uint64_t work, kept;
};

TreeMemory MemoryOf(std::size_t n, std::size_t sigma, std::size_t threads) {
  // The numbers' peak; beside it the result's limbs, the pool's threads and a margin for
  // what the model leaves out: malloc's free chunks not yet given back and its headers,
  // the lists of numbers, the tasks, the conversion's pieces of text. Beside GMP's
  // measured peak the address space grew by 6 to 11 MiB more at 10^7 letters on 8
  // threads; an eighth, 8 MiB and 1 MiB per thread cover that (bench_count_memory,
  // docs/memory-limits.md).
  // Where a node may share its transforms, FLINT's library is mapped and, on two threads
  // or more, its pool started (for the transforms' outer passes), as a FLINT product's
  // scratch counts them; once, since they serve every node.
  PeakModel model(n, sigma, threads);
  const std::uint64_t most = NumbersPeakBy(model, n, sigma, threads);
  const std::uint64_t flint = model.MayShare() ? LargeProductFixedMemory() : 0;
  const std::uint64_t kept = KeptBytesBeside(most);
  return {ProductTreeArenaBytes(n, sigma, threads) + most + most / 8 + (std::uint64_t{8} << 20) +
              threads * (std::uint64_t{1} << 20) + BigCountWidth(n) * 4 +
              platform::HelperThreadsMemory(threads) + flint + kept + most / 16,
          kept};
}

}  // namespace

std::uint64_t ProductTreeMemory(std::size_t n, std::size_t sigma, std::size_t threads) {
  return MemoryOf(n, sigma, threads).work;
}

std::uint64_t ProductTreeKeptBytes(std::size_t n, std::size_t sigma, std::size_t threads) {
  // Beside the numbers' peak, large blocks kept for reuse (gmp_memory.h), at most this many
  // bytes of them at any time (the keeping frees the oldest beyond it). And in the need
  // above, what the large blocks in use take beyond the sizes asked for, once for all of
  // them (the numbers' model counts a block at the size asked for, the transforms' arenas
  // too): a sixteenth at most. A block of 8 MiB or more is given with room to spare only
  // by the keeping, and never more than a sixteenth of the size it holds: a new one with a
  // thirty-second, a kept one to an allocation at most a sixteenth smaller, and one
  // reallocated stays where it is only for a size within that room (a smaller one moves).
  // So at every moment the large blocks in use take at most 17/16 of the bytes asked for
  // that the model bounds, the kept ones at most the figure here, and malloc's own the
  // margin above.
  return KeptBytesBeside(ProductTreeNumbersPeak(n, sigma, threads));
}

std::size_t ProductTreeEntryBits(std::size_t letters, std::size_t different) {
  return EntryBitsAt(letters, different, BitsPerLetter(different));
}

TreeCountWork WorkOfTree(std::size_t n, std::size_t sigma) {
  const std::uint64_t conversion = tuning::kTreeConversionProducts * TreeProductWork(1, n);
  return {conversion, TreeWork(TreeSegment::kRow, n / 2, sigma) +
                          TreeWork(TreeSegment::kCol, n - n / 2, sigma) +
                          TreeProductWork(sigma, n) + conversion};
}

TCountNeed ProductTreeNeed(std::size_t n, std::size_t sigma, std::size_t usable_threads) {
  const std::size_t threads = ProductTreeThreads(WorkOfTree(n, sigma).total, usable_threads);
  const TreeMemory memory = MemoryOf(n, sigma, threads);
  TCountNeed need = WithGmpReserve(memory.work);
  need.kept = memory.kept;
  return need;
}

}  // namespace exact_count
