#include "kalvor/exact_count/count_product_tree_nodes.h"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/count_paired_product.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_product_tree_schedule.h"
#include "kalvor/exact_count/count_progress.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/shared_transforms.h"
#include "kalvor/exact_count/task_pool.h"
#include "platform/wide_uint.h"

// The recurrence, in the basis that keeps every number non-negative: E[c] is the number of
// distinct non-empty subsequences that end in letter c, and the count is 1 + the sum of all
// E. A letter c sets E[c] := 1 + the sum of all E, leaving the others. With the state as the
// row (1, E[0], …, E[σ−1]), each letter is a fixed (σ+1)×(σ+1) matrix, and a segment of the
// word is the product of its letters' matrices, of the form
//
//     P = | 1  x |      x: σ entries, the E after the segment from the empty word;
//         | 0  Q |      Q: σ×σ, row i the E after the segment from E = unit vector i.
//
// The count is the first row of the word's P times the all-ones column. Row i of P is the
// recurrence itself, started from unit state i, so a short segment (a leaf) is found by
// running the recurrence on machine words, not by multiplying matrices. Above the leaves,
// P(left) × P(right) needs Q = Q_l Q_r and x = x_l Q_r + x_r: σ³ + σ² products, with
// numbers of about as many bits as the segment has letters (each letter at most doubles the
// count). The whole product is never needed, only (1, x) on the left spine (a row: σ²
// products per node) and P × ones on the right spine (a column: σ² + σ), which saves the
// two largest levels of full products; the top is one row times one column (σ products).
//
// GMP multiplies (its FFT makes a product of two b-bit numbers cost about b log b), so the
// whole count costs about σ³ · M(n) · log n instead of the n² of the letter-by-letter count.
// The two halves of every large segment run on separate threads, the products of a large
// node are spread over them as well, and so are the parts of the decimal conversion.

namespace exact_count {

namespace {

using tuning::kLeafLetters;

// The leaves' numbers: every entry of a leaf's matrix is below 2^letters, and so is 2S − t.
using LeafWord = platform::WideUint;
static_assert(kLeafLetters < 128, "a leaf's numbers fit in its words");

// The parts of a segment's P that the tree needs (see above).
struct Full {
  MpzList q;  // σ×σ, row by row
  MpzList x;
};
struct Row {
  MpzList x;
};
struct Col {  // P × ones: s = 1 + the sum of x, y[i] = the sum of row i of Q
  Mpz s;
  MpzList y;
};

// (x; Q)'s entry (i, k) of a full segment, x as row 0.
auto LeftRows(const Full& l) {
  return [&l](std::size_t i, std::size_t k) -> const Mpz& {
    return i == 0 ? l.x[k] : l.q[(i - 1) * l.x.size() + k];
  };
}

std::size_t Middle(std::size_t a, std::size_t b) { return a + (b - a) / 2; }

class Tree {
 public:
  Tree(std::string_view word, std::size_t sigma, const std::array<std::uint8_t, 256>& slot,
       TaskPool& pool, TreeProgress& progress, const std::function<void()>& word_read)
      : word_(word),
        sigma_(sigma),
        slot_(slot),
        pool_(pool),
        progress_(progress),
        word_read_(word_read),
        schedule_(word.size(), pool, progress) {}

  Mpz Count() {
    const std::size_t n = word_.size();
    if (n <= kLeafLetters) {
      Leaf leaf = RunLeaf(0, n);
      Mpz count;
      Set(count, leaf.sum[0]);
      return count;
    }
    const std::size_t m = Middle(0, n);
    const std::size_t share = pool_.Threads();
    // Named references, not a structured binding: the lambda below captures them.
    auto halves = schedule_.Halves(
        n, share, [&](std::size_t t) { return EvalRow(0, m, t); },
        [&](std::size_t t) { return EvalCol(m, n, t); });
    auto& left = halves.first;
    auto& right = halves.second;
    Mpz count;
    if (Shared(
            1, 1, right.y[0].Limbs(), share,
            [&](std::size_t, std::size_t k) -> const Mpz& { return left.x[k]; },
            [&](std::size_t k, std::size_t) -> const Mpz& { return right.y[k]; },
            [&](std::size_t, std::size_t) -> Mpz& { return count; })) {
      mpz_add(count.get(), count.get(), right.s.get());
      schedule_.Done(TreeProductWork(TreeProducts(TreeSegment::kRow, sigma_) / sigma_, n));
      return count;
    }
    // count = s + x · y: the σ products side by side, each on its part of the threads.
    MpzList products(sigma_);
    schedule_.ForEach(sigma_, right.y[0].Limbs(), share, [&](std::size_t k, std::size_t threads) {
      MulOn(products[k], left.x[k], right.y[k], threads);
    });
    mpz_set(count.get(), right.s.get());
    for (const Mpz& product : products) mpz_add(count.get(), count.get(), product.get());
    schedule_.Done(TreeProductWork(TreeProducts(TreeSegment::kRow, sigma_) / sigma_, n));
    return count;
  }

 private:
  // The recurrence over a leaf from each of the σ + 1 unit states at once: row 0 from the
  // empty word, row i from E = unit vector i − 1. S is 1 + the sum of E for row 0 and the sum
  // of E for the others; a letter c sets E[c] := S and so S := 2S − the old E[c].
  struct Leaf {
    std::vector<LeafWord> e;  // (σ + 1) × σ
    std::vector<LeafWord> sum;
  };
  Leaf RunLeaf(std::size_t a, std::size_t b) {
    const std::size_t rows = sigma_ + 1;
    Leaf leaf{std::vector<LeafWord>(rows * sigma_, 0), std::vector<LeafWord>(rows, 1)};
    for (std::size_t r = 1; r < rows; ++r) leaf.e[r * sigma_ + r - 1] = 1;
    for (std::size_t i = a; i < b; ++i) {
      const std::size_t c = slot_[static_cast<unsigned char>(word_[i])];
      for (std::size_t r = 0; r < rows; ++r) {
        LeafWord& e = leaf.e[r * sigma_ + c];
        const LeafWord old = e;
        e = leaf.sum[r];
        leaf.sum[r] = 2 * leaf.sum[r] - old;
      }
    }
    // The leaves cover the word once; the one that completes it lets the word go.
    if (letters_read_.fetch_add(b - a) + (b - a) == word_.size() && word_read_) word_read_();
    return leaf;
  }
  static void Set(Mpz& out, LeafWord value) {
    SetWords(out, platform::Low64(value), platform::High64(value));
  }
  static void SetAll(MpzList& out, const LeafWord* values, std::size_t count) {
    out.resize(count);
    for (std::size_t k = 0; k < count; ++k) Set(out[k], values[k]);
  }

  // Each segment is evaluated on a share of the pool's threads: both halves of a large
  // one split the share, and its products divide it among them (TreeItemThreads), so that a
  // product at the top of the tree runs on several threads where few products run at once.
  Full EvalFull(std::size_t a, std::size_t b, std::size_t share) {
    progress_.ThrowIfStopped();
    if (b - a <= kLeafLetters) {
      const Leaf leaf = RunLeaf(a, b);
      Full full;
      SetAll(full.x, leaf.e.data(), sigma_);
      SetAll(full.q, leaf.e.data() + sigma_, sigma_ * sigma_);
      schedule_.Done(TreeLeafWork(sigma_, b - a));
      return full;
    }
    const std::size_t m = Middle(a, b);
    // Named references, not a structured binding: the lambdas below capture them, and
    // clang before 16 refuses to capture a binding.
    auto halves = schedule_.Halves(
        b - a, share, [&](std::size_t t) { return EvalFull(a, m, t); },
        [&](std::size_t t) { return EvalFull(m, b, t); });
    auto& l = halves.first;
    auto& r = halves.second;
    Full out;
    out.q.resize(sigma_ * sigma_);
    out.x.resize(sigma_);
    const std::size_t s = sigma_;
    std::size_t limbs = 0;
    for (const Mpz& entry : r.q) limbs = std::max(limbs, entry.Limbs());
    const ProductLoop loop = schedule_.Loop();
    const TaskPool::Loan loan(pool_, schedule_.Lendable(limbs, share));
    share += loan.Threads();
    // (x_l; Q_l) Q_r at once, each entry transformed once, then x_r added to x.
    if (Shared(
            s + 1, s, limbs, share, LeftRows(l),
            [&](std::size_t k, std::size_t j) -> const Mpz& { return r.q[k * s + j]; },
            [&](std::size_t i, std::size_t j) -> Mpz& {
              return i == 0 ? out.x[j] : out.q[(i - 1) * s + j];
            })) {
      for (std::size_t e = 0; e < s; ++e) mpz_add(out.x[e].get(), out.x[e].get(), r.x[e].get());
    } else if (PairedProductPays(s, limbs)) {
      // (x_l over Q_l) times Q_r in pairs, then x_r added to x.
      std::vector<const Mpz*> rows{l.x.data()};
      std::vector<Mpz*> results{out.x.data()};
      for (std::size_t i = 0; i < s; ++i) {
        rows.push_back(l.q.data() + i * s);
        results.push_back(out.q.data() + i * s);
      }
      PairedProduct(rows, s, r.q.data(), s, results, limbs, share, loop);
      for (std::size_t j = 0; j < s; ++j) mpz_add(out.x[j].get(), out.x[j].get(), r.x[j].get());
    } else if (TreeItemThreads(s + 1, limbs, share) == 1) {
      // One product per thread: Q's product and x's σ entries as tasks, Q's spreading
      // its own entries over the pool.
      schedule_.ForEach(s + 1, limbs, share, [&](std::size_t e, std::size_t) {
        if (e < s) {
          RowTimesQ(out.x[e], l.x, r, e, 1);
        } else {
          MatMul(l.q.data(), s, r.q.data(), s, out.q.data(), s, s, limbs, 1, loop);
        }
      });
    } else {
      // Products on several threads each: Q's σ³ products take σ parts of the share, x's
      // σ² products the rest.
      const std::size_t q_share = std::max<std::size_t>(1, share * s / (s + 1));
      const std::size_t x_share = std::max<std::size_t>(1, share - q_share);
      TaskPool::Group group(pool_);
      group.Run(
          [&] { MatMul(l.q.data(), s, r.q.data(), s, out.q.data(), s, s, limbs, q_share, loop); });
      schedule_.ForEach(s, limbs, x_share, [&](std::size_t e, std::size_t threads) {
        RowTimesQ(out.x[e], l.x, r, e, threads);
      });
      group.Wait();
    }
    schedule_.Done(TreeProductWork(TreeProducts(TreeSegment::kFull, sigma_), b - a));
    return out;
  }

  // Entry j of x_l Q_r + x_r, its products on `threads` threads.
  void RowTimesQ(Mpz& out, const MpzList& x, const Full& r, std::size_t j,
                 std::size_t threads) const {
    mpz_set(out.get(), r.x[j].get());
    for (std::size_t k = 0; k < sigma_; ++k) AddMulOn(out, x[k], r.q[k * sigma_ + j], threads);
  }

  Row EvalRow(std::size_t a, std::size_t b, std::size_t share) {
    progress_.ThrowIfStopped();
    if (b - a <= kLeafLetters) {
      const Leaf leaf = RunLeaf(a, b);
      Row row;
      SetAll(row.x, leaf.e.data(), sigma_);
      schedule_.Done(TreeLeafWork(sigma_, b - a));
      return row;
    }
    const std::size_t m = Middle(a, b);
    auto halves = schedule_.Halves(
        b - a, share, [&](std::size_t t) { return EvalRow(a, m, t); },
        [&](std::size_t t) { return EvalFull(m, b, t); });
    auto& l = halves.first;
    auto& r = halves.second;
    Row out;
    out.x.resize(sigma_);
    const std::size_t s = sigma_;
    const TaskPool::Loan loan(pool_, schedule_.Lendable(r.q[0].Limbs(), share));
    share += loan.Threads();
    // x_l Q_r at once, each entry transformed once, then x_r added.
    if (Shared(
            1, s, r.q[0].Limbs(), share,
            [&](std::size_t, std::size_t k) -> const Mpz& { return l.x[k]; },
            [&](std::size_t k, std::size_t j) -> const Mpz& { return r.q[k * s + j]; },
            [&](std::size_t, std::size_t j) -> Mpz& { return out.x[j]; })) {
      for (std::size_t j = 0; j < s; ++j) mpz_add(out.x[j].get(), out.x[j].get(), r.x[j].get());
    } else {
      schedule_.ForEach(sigma_, r.q[0].Limbs(), share, [&](std::size_t j, std::size_t threads) {
        RowTimesQ(out.x[j], l.x, r, j, threads);
      });
    }
    schedule_.Done(TreeProductWork(TreeProducts(TreeSegment::kRow, sigma_), b - a));
    return out;
  }

  Col EvalCol(std::size_t a, std::size_t b, std::size_t share) {
    progress_.ThrowIfStopped();
    if (b - a <= kLeafLetters) {
      const Leaf leaf = RunLeaf(a, b);
      Col col;
      Set(col.s, leaf.sum[0]);
      SetAll(col.y, leaf.sum.data() + 1, sigma_);
      schedule_.Done(TreeLeafWork(sigma_, b - a));
      return col;
    }
    const std::size_t m = Middle(a, b);
    auto halves = schedule_.Halves(
        b - a, share, [&](std::size_t t) { return EvalFull(a, m, t); },
        [&](std::size_t t) { return EvalCol(m, b, t); });
    auto& l = halves.first;
    auto& r = halves.second;
    Col out;
    out.y.resize(sigma_);
    const std::size_t s = sigma_;
    const TaskPool::Loan loan(pool_, schedule_.Lendable(r.y[0].Limbs(), share));
    share += loan.Threads();
    // (x_l; Q_l) y_r at once, each entry transformed once, then s_r added to s.
    if (Shared(
            s + 1, 1, r.y[0].Limbs(), share, LeftRows(l),
            [&](std::size_t k, std::size_t) -> const Mpz& { return r.y[k]; },
            [&](std::size_t i, std::size_t) -> Mpz& { return i == 0 ? out.s : out.y[i - 1]; })) {
      mpz_add(out.s.get(), out.s.get(), r.s.get());
      schedule_.Done(TreeProductWork(TreeProducts(TreeSegment::kCol, sigma_), b - a));
      return out;
    }
    schedule_.ForEach(s + 1, r.y[0].Limbs(), share, [&](std::size_t e, std::size_t threads) {
      if (e < s) {  // y = Q_l y_r
        MulOn(out.y[e], l.q[e * s], r.y[0], threads);
        for (std::size_t k = 1; k < s; ++k) AddMulOn(out.y[e], l.q[e * s + k], r.y[k], threads);
      } else {  // s = s_r + x_l · y_r
        mpz_set(out.s.get(), r.s.get());
        for (std::size_t k = 0; k < s; ++k) AddMulOn(out.s, l.x[k], r.y[k], threads);
      }
    });
    schedule_.Done(TreeProductWork(TreeProducts(TreeSegment::kCol, sigma_), b - a));
    return out;
  }

  // C := A B for A rows×σ and B σ×cols, given entry by entry, with each entry transformed
  // once where that pays for factors of `limbs` limbs (shared_transforms.h); false, and
  // nothing done, where it does not.
  template <typename A, typename B, typename C>
  bool Shared(std::size_t rows, std::size_t cols, std::size_t limbs, std::size_t share, A&& a,
              B&& b, C&& c) {
    const std::size_t s = sigma_;
    if (!SharedTransformsPay(rows, s, cols, limbs)) return false;
    std::vector<const Mpz*> x(rows * s), y(s * cols);
    std::vector<Mpz*> z(rows * cols);
    for (std::size_t e = 0; e < rows * s; ++e) x[e] = &a(e / s, e % s);
    for (std::size_t e = 0; e < s * cols; ++e) y[e] = &b(e / cols, e % cols);
    for (std::size_t e = 0; e < rows * cols; ++e) z[e] = &c(e / cols, e % cols);
    SharedTransformProduct(x.data(), y.data(), z.data(), rows, s, cols, share, schedule_.Loop());
    return true;
  }

  std::string_view word_;
  std::size_t sigma_;
  const std::array<std::uint8_t, 256>& slot_;
  TaskPool& pool_;
  TreeProgress& progress_;
  const std::function<void()>& word_read_;
  std::atomic<std::size_t> letters_read_{0};
  TreeSchedule schedule_;
};

}  // namespace

Mpz ProductTreeCount(std::string_view word, std::size_t sigma,
                     const std::array<std::uint8_t, 256>& slot, TaskPool& pool,
                     TreeProgress& progress, const std::function<void()>& word_read) {
  return Tree(word, sigma, slot, pool, progress, word_read).Count();
}

}  // namespace exact_count
