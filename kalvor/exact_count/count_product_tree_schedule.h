#pragma once
// How the product tree spreads its work over the pool's threads: each segment runs on a
// share of them, the two halves of a large one splitting it, and a node's products divide
// its share among them (TreeItemThreads), so that a product at the top of the tree runs on
// several threads where few products run at once. What the nodes compute is in
// count_product_tree_nodes.cpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_progress.h"
#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/large_product.h"
#include "kalvor/exact_count/task_pool.h"

namespace exact_count {

class TreeSchedule {
 public:
  TreeSchedule(std::size_t n, TaskPool& pool, TreeProgress& progress)
      : pool_(pool),
        progress_(progress),
        // Enough segments for every thread, none so small that a task costs more than it
        // saves.
        spawn_from_(TreeTaskLetters(n, pool.Threads())) {}

  // The two halves of a segment on `share` threads, the left one as a task when the
  // segment is large; each then gets half of the share.
  template <typename Left, typename Right>
  auto Halves(std::size_t letters, std::size_t share, Left&& left, Right&& right)
      -> std::pair<std::invoke_result_t<Left&, std::size_t>,
                   std::invoke_result_t<Right&, std::size_t>> {
    using L = std::invoke_result_t<Left&, std::size_t>;
    using R = std::invoke_result_t<Right&, std::size_t>;
    if (letters < spawn_from_) {
      L l = left(share);
      R r = right(share);
      return std::pair<L, R>(std::move(l), std::move(r));
    }
    const std::size_t left_share = std::max<std::size_t>(1, share / 2);
    const std::size_t right_share = std::max<std::size_t>(1, share - share / 2);
    std::optional<L> l;
    TaskPool::Group group(pool_);
    group.Run([&] { l.emplace(left(left_share)); });
    R r = right(right_share);
    group.Wait();
    return std::pair<L, R>(std::move(*l), std::move(r));
  }

  // fn(e, threads of e) for e = 0 … count − 1, as tasks when the numbers are large enough
  // to pay for it; each on its part of `share` threads (TreeItemThreads).
  template <typename Fn>
  void ForEach(std::size_t count, std::size_t limbs, std::size_t share, Fn&& fn) {
    if (pool_.Threads() == 1 || limbs < tuning::kParallelProductLimbs) {
      for (std::size_t e = 0; e < count; ++e) fn(e, std::size_t{1});
      return;
    }
    const std::size_t threads = TreeItemThreads(count, limbs, share);
    TaskPool::Group group(pool_);
    for (std::size_t e = 1; e < count; ++e) group.Run([&fn, e, threads] { fn(e, threads); });
    fn(0, threads);
    group.Wait();
  }

  // ForEach for the matrix products and the shared transforms.
  ProductLoop Loop() {
    return [this](std::size_t count, std::size_t limbs, std::size_t t,
                  const std::function<void(std::size_t, std::size_t)>& fn) {
      ForEach(count, limbs, t, fn);
    };
  }

  // How many of the pool's idle threads a node's products of `limbs`-limb factors on
  // `share` threads may borrow: where they run on FLINT's threads, all the others, since
  // near the top a branch is often done long before its sibling and its share would idle.
  std::size_t Lendable(std::size_t limbs, std::size_t share) const {
    return LargeProductUsesFft(limbs, limbs, 2) ? pool_.Threads() - std::min(share, pool_.Threads())
                                                : 0;
  }

  // `work` done, reported where the calling thread did it.
  void Done(std::uint64_t work) {
    progress_.Add(work);
    if (pool_.OnCaller()) progress_.Report();
  }

 private:
  TaskPool& pool_;
  TreeProgress& progress_;
  std::size_t spawn_from_;
};

}  // namespace exact_count
