// Whether transforms shared between a full node's products pay: (x; Q_l) Q_r for random
// numbers of n limbs, (σ+1)×σ by σ×σ (a full node of the product tree), (a) as the tree
// multiplies it without them, in pairs (PairedProduct, count_paired_product.h), every
// product a task on its part of the threads (FLINT's threaded FFT where it has several,
// large_product.h), against (b) SharedTransformProduct (shared_transforms.h): every entry
// transformed once, the sums of pointwise products, one inverse transform per result.
// Both on all usable CPUs (or --threads T), turn by turn, each in a child process of its
// own (--same-process: in this one), since a fresh process first has to touch the memory
// it takes; the results must agree. With --kept each child keeps the large blocks that
// are freed, as the whole count does (gmp_memory.h), runs its way once untimed and then
// timed: a node after others of its size, whose blocks it may take again.
//
// Usage: bench_shared_transforms [--sigma S] [--limbs N] [--threads T] [--rounds R]
//                                [--same-process] [--kept]
//
// With --count N: the whole count of a random word of N letters over S (CountSubsequencesBig
// on all usable CPUs) with the shared transforms as count_tuning.h has them against the
// count that takes them from --from L limbs (every node and size from there on; 0: none),
// a child process each, turn by turn (--from-first: that one first), with their CPU times
// and peaks.

#include <gmp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/count_bench.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/count_paired_product.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/exact_count/gmp_memory.h"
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

// As the tree's full node multiplies without the shared transforms: (x_l over Q_l) times
// Q_r in pairs.
void TreeWay(Node& node, std::size_t limbs, std::size_t share, exact_count::TaskPool& pool) {
  const std::size_t s = node.sigma;
  std::vector<const Mpz*> rows;
  std::vector<Mpz*> results;
  for (std::size_t i = 0; i <= s; ++i) {
    rows.push_back(node.left.data() + i * s);
    results.push_back(node.out.data() + i * s);
  }
  exact_count::PairedProduct(rows, s, node.right.data(), s, results, limbs, share, LoopOn(pool));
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

Timed Run(Node& node, bool shared, std::size_t limbs, std::size_t threads, bool kept) {
  exact_count::TaskPool pool(threads, [] {});
  // FLINT loaded before the clock starts, as a whole count loads it once.
  exact_count::SharedTransformsPay(node.sigma + 1, node.sigma, node.sigma, limbs);
  const auto way = [&] {
    node.out = MpzList(node.left.size());
    if (shared) {
      SharedWay(node, threads, pool);
    } else {
      TreeWay(node, limbs, threads, pool);
    }
  };
  // As much kept as a node of this size may free: its products' or its transforms' blocks.
  const std::uint64_t keep = kept ? std::uint64_t{400} * limbs * sizeof(mp_limb_t) : 0;
  const exact_count::TGmpMemoryScope memory(kept ? 4 << 20 : 0);
  const exact_count::TGmpBlockKeeping keeping(keep);
  if (kept) way();
  const double seconds = bench::Seconds(way);
  unsigned long hash = 0;
  for (const Mpz& x : node.out) hash = hash * 1000003 + mpz_fdiv_ui(x.get(), 4294967291UL);
  return {seconds, hash};
}

// `body` in a child process of its own: its result and peak in MB into `out` and
// `peak_mb`; false when the child failed.
template <class Body, class Result>
bool InChildInto(const Body& body, Result& out, double& peak_mb) {
  const auto child = bench::InChild(body);
  if (!child.ok) {
    std::printf("a child failed\n");
    return false;
  }
  out = child.result;
  peak_mb = child.peak_mib * 1.048576;
  return true;
}

struct CountTimes {
  double seconds;
  double user;
  double system;
  std::uint64_t digest;
};

CountTimes CountOnce(const std::string& word, std::size_t from) {
  std::optional<exact_count::TSharedTransformsFrom> shared;
  if (from != SIZE_MAX) shared.emplace(from);
  CountTimes times{};
  BigNumber count;
  times.seconds = bench::Seconds([&] { count = CountSubsequencesBig(word); });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  times.user = seconds(usage.ru_utime);
  times.system = seconds(usage.ru_stime);
  for (std::size_t i = 0; i < count.size(); ++i)
    times.digest = times.digest * 1000003 + count.data()[i];
  return times;
}

int CountMode(std::size_t n, std::size_t sigma, std::size_t from, int rounds, bool from_first) {
  bench::PrintHeader("The whole count with the shared transforms as tuned against from " +
                         std::to_string(from) + " limbs",
                     "as many as the count chooses");
  const std::string word = bench::RandomWord(n, static_cast<int>(sigma), 7);
  std::printf("%zu letters over %zu, load %s\n", n, sigma, bench::LoadAverage().c_str());
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    CountTimes way[2]{};
    double peak_mb[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      // 0: as tuned, 1: from `from`; turn about
      const int which = (k + round + (from_first ? 1 : 0)) % 2;
      const auto body = [&] { return CountOnce(word, which == 0 ? SIZE_MAX : from); };
      if (!InChildInto(body, way[which], peak_mb[which])) return 1;
    }
    const bool same = way[0].digest == way[1].digest;
    ratios.push_back(way[0].seconds / way[1].seconds);
    std::printf(
        "round %d: as tuned %.2f s (CPU %.0f + %.1f s, peak %.0f MB), from %zu limbs %.2f s (CPU "
        "%.0f + %.1f s, peak %.0f MB), the time as tuned over the other %.2fx, %s, load %s\n",
        round + 1, way[0].seconds, way[0].user, way[0].system, peak_mb[0], from, way[1].seconds,
        way[1].user, way[1].system, peak_mb[1], ratios.back(), same ? "equal" : "DIFFERENT",
        bench::LoadAverage().c_str());
    if (!same) return 1;
  }
  const bench::Spread spread = bench::Summarize(ratios);
  std::printf("as tuned over the other: median %.2fx (%.2f-%.2f)\n", spread.median, spread.low,
              spread.high);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t sigma = 4, limbs = 100000;
  unsigned threads = platform::UsableCpus();
  int rounds = 3;
  std::size_t count = 0, from = 20000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0) count = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--from") == 0) from = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--sigma") == 0) sigma = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--limbs") == 0) limbs = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  if (count > 0)
    return CountMode(count, sigma, from, rounds, bench::HasFlag(argc, argv, "--from-first"));
  const bool same_process = bench::HasFlag(argc, argv, "--same-process");
  const bool kept = bench::HasFlag(argc, argv, "--kept");
  bench::PrintHeader(
      "A full node's (x; Q_l) Q_r of n-limb numbers: the tree's products in pairs against "
      "transforms shared between them",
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
  std::printf("sigma %zu, %zu limbs, %u threads, %s%s, load %s\n", sigma, limbs, threads,
              same_process ? "one process" : "a process each",
              kept ? ", blocks kept, the second run timed" : "", bench::LoadAverage().c_str());
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    Timed way[2];
    double peak_mb[2] = {0, 0};
    for (int shared = 0; shared < 2; ++shared) {
      if (same_process) {
        way[shared] = Run(node, shared != 0, limbs, threads, kept);
      } else {
        const auto body = [&] { return Run(node, shared != 0, limbs, threads, kept); };
        if (!InChildInto(body, way[shared], peak_mb[shared])) return 1;
      }
    }
    const bool same = way[0].hash == way[1].hash;
    ratios.push_back(way[0].seconds / way[1].seconds);
    std::printf(
        "round %d: products in pairs %.3f s (peak %.0f MB), shared transforms %.3f s (peak %.0f "
        "MB), ratio %.2fx, %s\n",
        round + 1, way[0].seconds, peak_mb[0], way[1].seconds, peak_mb[1], ratios.back(),
        same ? "equal" : "DIFFERENT");
    if (!same) return 1;
  }
  const bench::Spread spread = bench::Summarize(ratios);
  std::printf("ratio median %.2fx (%.2f-%.2f), load %s\n", spread.median, spread.low, spread.high,
              bench::LoadAverage().c_str());
  return 0;
}
