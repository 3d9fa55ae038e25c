// Whether transforms shared between a full node's products pay: (x; Q_l) Q_r for random
// numbers of n limbs, (σ+1)×σ by σ×σ (a full node of the product tree), (a) as the tree
// multiplies it without them, Q_l Q_r by MatMul (Strassen–Winograd over 4, 6 and 8
// letters) beside x_l Q_r, each product on its part of the threads through FLINT's
// threaded FFT (large_product.h), against (b) SharedTransformProduct (shared_transforms.h):
// every entry transformed once, the sums of pointwise products, one inverse transform per
// result. Both on all usable CPUs (or --threads T), turn by turn, each in a child process
// of its own (--same-process: in this one), since a fresh process first has to touch the
// memory it takes; the results must agree.
//
// Usage: bench_shared_transforms [--sigma S] [--limbs N] [--threads T] [--rounds R]
//                                [--same-process]

#include <gmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/shared_transforms.h"
#include "kalvor/exact_count/task_pool.h"
#include "platform/threads.h"

namespace {

using exact_count::Mpz;
using exact_count::MpzList;

struct Node {
  std::size_t sigma;
  MpzList left;   // (x_l; Q_l), (σ+1)×σ row by row
  MpzList right;  // Q_r
  MpzList out;    // (x; Q)
};

// The tree's ProductLoop on `pool`: fn(e, threads of e) as tasks.
exact_count::ProductLoop LoopOn(exact_count::TaskPool& pool) {
  return [&pool](std::size_t count, std::size_t limbs, std::size_t share,
                 const std::function<void(std::size_t, std::size_t)>& fn) {
    exact_count::TaskPool::Group group(pool);
    for (std::size_t e = 1; e < count; ++e) {
      group.Run([&fn, e, count, limbs, share] {
        fn(e, exact_count::ItemThreads(count, limbs, share, e));
      });
    }
    if (count > 0) fn(0, exact_count::ItemThreads(count, limbs, share, 0));
    group.Wait();
  };
}

// As the tree's full node multiplies without the shared transforms.
void TreeWay(Node& node, std::size_t limbs, std::size_t share, exact_count::TaskPool& pool) {
  const std::size_t s = node.sigma;
  const exact_count::ProductLoop loop = LoopOn(pool);
  const Mpz* q_l = node.left.data() + s;
  Mpz* q = node.out.data() + s;
  const auto x_entry = [&](std::size_t j, std::size_t threads) {
    exact_count::MulOn(node.out[j], node.left[0], node.right[j], threads);
    for (std::size_t k = 1; k < s; ++k)
      exact_count::AddMulOn(node.out[j], node.left[k], node.right[k * s + j], threads);
  };
  if (exact_count::ItemThreads(s + 1, limbs, share, 0) == 1) {
    loop(s + 1, limbs, share, [&](std::size_t e, std::size_t) {
      if (e < s) {
        x_entry(e, 1);
      } else {
        exact_count::MatMul(q_l, s, node.right.data(), s, q, s, s, limbs, 1, loop);
      }
    });
    return;
  }
  const std::size_t q_share = std::max<std::size_t>(1, share * s / (s + 1));
  const std::size_t x_share = std::max<std::size_t>(1, share - q_share);
  exact_count::TaskPool::Group group(pool);
  group.Run(
      [&] { exact_count::MatMul(q_l, s, node.right.data(), s, q, s, s, limbs, q_share, loop); });
  loop(s, limbs, x_share, x_entry);
  group.Wait();
}

void SharedWay(Node& node, std::size_t share, exact_count::TaskPool& pool) {
  const std::size_t s = node.sigma;
  std::vector<const Mpz*> a, b;
  std::vector<Mpz*> c;
  for (const Mpz& x : node.left) a.push_back(&x);
  for (const Mpz& x : node.right) b.push_back(&x);
  for (Mpz& x : node.out) c.push_back(&x);
  exact_count::SharedTransformProduct(a.data(), b.data(), c.data(), s + 1, s, s, share,
                                      LoopOn(pool));
}

// A hash of the results, to compare the two ways across processes.
struct Timed {
  double seconds;
  unsigned long hash;
};

Timed Run(Node& node, bool shared, std::size_t limbs, std::size_t threads) {
  exact_count::TaskPool pool(threads, [] {});
  node.out = MpzList(node.left.size());
  // FLINT loaded before the clock starts, as a whole count loads it once.
  exact_count::SharedTransformsPay(node.sigma + 1, node.sigma, node.sigma, limbs);
  const double seconds = bench::Seconds([&] {
    if (shared) {
      SharedWay(node, threads, pool);
    } else {
      TreeWay(node, limbs, threads, pool);
    }
  });
  unsigned long hash = 0;
  for (const Mpz& x : node.out) hash = hash * 1000003 + mpz_fdiv_ui(x.get(), 4294967291UL);
  return {seconds, hash};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t sigma = 4, limbs = 100000;
  unsigned threads = platform::UsableCpus();
  int rounds = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--sigma") == 0) sigma = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--limbs") == 0) limbs = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  const bool same_process = bench::HasFlag(argc, argv, "--same-process");
  bench::PrintHeader(
      "A full node's (x; Q_l) Q_r of n-limb numbers: the tree's products against transforms "
      "shared between them",
      std::to_string(threads) + " in all");
  // Both ways take what they are given: the thresholds play no part.
  const exact_count::TSharedTransformsFrom always(1);
  std::mt19937_64 random(5);
  Node node{sigma, MpzList((sigma + 1) * sigma), MpzList(sigma * sigma), {}};
  for (auto* m : {&node.left, &node.right}) {
    for (Mpz& x : *m) {
      mp_limb_t* p = mpz_limbs_write(x.get(), static_cast<mp_size_t>(limbs));
      for (std::size_t i = 0; i < limbs; ++i) p[i] = random();
      p[limbs - 1] |= mp_limb_t{1} << 63;
      mpz_limbs_finish(x.get(), static_cast<mp_size_t>(limbs));
    }
  }
  std::printf("sigma %zu, %zu limbs, %u threads, %s, load %s\n", sigma, limbs, threads,
              same_process ? "one process" : "a process each", bench::LoadAverage().c_str());
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    Timed way[2];
    for (int shared = 0; shared < 2; ++shared) {
      if (same_process) {
        way[shared] = Run(node, shared != 0, limbs, threads);
      } else {
        const auto child = bench::InChild([&] { return Run(node, shared != 0, limbs, threads); });
        if (!child.ok) {
          std::printf("a child failed\n");
          return 1;
        }
        way[shared] = child.result;
      }
    }
    const bool same = way[0].hash == way[1].hash;
    ratios.push_back(way[0].seconds / way[1].seconds);
    std::printf("round %d: tree's products %.3f s, shared transforms %.3f s, ratio %.2fx, %s\n",
                round + 1, way[0].seconds, way[1].seconds, ratios.back(),
                same ? "equal" : "DIFFERENT");
    if (!same) return 1;
  }
  const bench::Spread spread = bench::Summarize(ratios);
  std::printf("ratio median %.2fx (%.2f-%.2f), load %s\n", spread.median, spread.low, spread.high,
              bench::LoadAverage().c_str());
  return 0;
}
