// The large products alone: GMP's mpn_mul on one CPU against FLINT's FFT on 1, 2, 4, 8
// and all usable CPUs, for two random numbers of 2^10 to 2^24 limbs (more with
// --max-limbs), and the product that LargeProductLimbs chooses. Every run is a child
// process bound to its CPUs; the ways take turns and their order turns each round. The
// products must agree. The thresholds of count_tuning.h (kLargeProductFftLimbs and
// kLargeProductThreadedFftLimbs) are where FLINT's columns pass GMP's; the last columns,
// the product cut into pieces side by side (kLargeProductPiecesLimbs), where they pass
// FLINT's on as many CPUs.
//
// Usage: bench_large_product [--rounds R] [--max-limbs L] [--min-limbs L]

#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/count_bench.h"
#include "kalvor/exact_count/large_product.h"
#include "platform/threads.h"

namespace {

struct Run {
  double seconds = 0;
  std::uint64_t digest = 0;
};

// way 0: GMP; 1: FLINT's FFT on `cpus`; 2: LargeProductLimbs on `cpus`; 3:
// LargeProductInPiecesLimbs on `cpus`.
Run Multiply(std::size_t limbs, unsigned cpus, int way) {
  const bench::ChildRun<Run> child = bench::InChild([&] {
    bench::BindToCpus(cpus);
    std::vector<mp_limb_t> a(limbs), b(limbs), r(2 * limbs);
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 20270103);
    mpz_t x;
    mpz_init(x);
    for (auto* v : {&a, &b}) {
      mpz_urandomb(x, state, limbs * GMP_NUMB_BITS);
      mpz_setbit(x, limbs * GMP_NUMB_BITS - 1);
      mpz_export(v->data(), nullptr, -1, sizeof(mp_limb_t), 0, 0, x);
    }
    mpz_clear(x);
    gmp_randclear(state);
    Run run;
    const double least = 0.2;
    run.seconds =
        bench::Measure(
            3,
            [&] {
              if (way == 0) {
                mpn_mul_n(r.data(), a.data(), b.data(), static_cast<mp_size_t>(limbs));
              } else if (way == 1) {
                exact_count::FftProductLimbs(r.data(), a.data(), limbs, b.data(), limbs, cpus);
              } else if (way == 2) {
                exact_count::LargeProductLimbs(r.data(), a.data(), limbs, b.data(), limbs, cpus);
              } else {
                exact_count::LargeProductInPiecesLimbs(r.data(), a.data(), limbs, b.data(), limbs,
                                                       cpus);
              }
            },
            least)
            .median;
    std::string bytes(reinterpret_cast<const char*>(r.data()), r.size() * sizeof(mp_limb_t));
    run.digest = std::hash<std::string>{}(bytes);
    return run;
  });
  Run r = child.result;
  if (!child.ok) r.seconds = -1;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 1;
  std::size_t max_limbs = std::size_t{1} << 24, min_limbs = std::size_t{1} << 10;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--max-limbs") == 0)
      max_limbs = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--min-limbs") == 0)
      min_limbs = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const unsigned all = platform::UsableCpus();
  std::vector<unsigned> cpus = {1, 2, 4, 8};
  if (all != 8 && all > 1) cpus.push_back(all);
  bench::PrintHeader(
      "Two numbers of n limbs: GMP's mpn_mul_n on one CPU against FLINT's FFT, "
      "ratios GMP / FLINT",
      "FLINT's pool bound to the CPUs given, the caller among them");
  std::printf("%10s %13s | %10s", "limbs", "load 1m 5m", "GMP 1");
  for (unsigned c : cpus) std::printf(" | %8s %2u %6s", "FLINT", c, "ratio");
  std::printf(" | %9s %2u %6s", "chosen", all, "ratio");
  const unsigned eight = std::min(8u, all);
  std::printf(" | %9s %2u %6s | %9s %2u %6s\n", "pieces", eight, "ratio", "pieces", all, "ratio");
  bool all_ok = true;
  for (std::size_t limbs = min_limbs; limbs <= max_limbs; limbs *= 2) {
    for (int round = 0; round < rounds; ++round) {
      const std::string load = bench::LoadAverage();
      // GMP, then FLINT on each count of CPUs, then the chosen product on all, then the
      // product in pieces on 8 and on all.
      std::vector<Run> runs(cpus.size() + 4);
      const std::size_t ways = runs.size();
      for (std::size_t w = 0; w < ways; ++w) {
        const std::size_t k = (w + static_cast<std::size_t>(round)) % ways;
        if (k == 0)
          runs[k] = Multiply(limbs, 1, 0);
        else if (k <= cpus.size())
          runs[k] = Multiply(limbs, cpus[k - 1], 1);
        else if (k == cpus.size() + 1)
          runs[k] = Multiply(limbs, all, 2);
        else
          runs[k] = Multiply(limbs, k == cpus.size() + 2 ? eight : all, 3);
      }
      std::printf("%10zu %13s | %8.4f s", limbs, load.c_str(), runs[0].seconds);
      for (std::size_t k = 1; k < ways; ++k) {
        std::printf(" | %9.4f s %6.2fx", runs[k].seconds, runs[0].seconds / runs[k].seconds);
        all_ok = all_ok && runs[k].seconds > 0 && runs[k].digest == runs[0].digest;
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  std::printf("%s\n", all_ok ? "all products agree" : "PRODUCTS DIFFER OR A RUN FAILED");
  return all_ok ? 0 : 1;
}
