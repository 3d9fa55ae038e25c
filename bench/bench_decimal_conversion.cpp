// The decimal conversion alone: GMP's mpz_get_str on one CPU against ours, cut by powers
// of 10^(9·2^k) and converted on 8 CPUs and on all usable ones, on random numbers of 10^6
// to 3·10^8 bits (10^9 with --max-bits 1000000000). Every run is a child process bound to
// its CPUs; the ways take turns within a round and their order turns each round, so the
// load of a shared machine falls on all alike. The digits of all runs must agree.
//
// Usage: bench_decimal_conversion [--rounds R] [--min-bits A] [--max-bits B]
//   (R rounds, 3 unless given, 1 from 10^9 bits on; sizes 10^6, 10^7, 10^8, 3·10^8, 10^9
//   from A up to B, 10^6 and 3·10^8 unless given)

#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/count_bench.h"
#include "kalvor/exact_count/decimal_conversion.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/task_pool.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace {

using exact_count::Mpz;

// The same number in every child: random bits from a fixed seed, the top bit set.
Mpz Random(std::size_t bits) {
  Mpz v;
  gmp_randstate_t state;
  gmp_randinit_default(state);
  gmp_randseed_ui(state, 20261221);
  mpz_urandomb(v.get(), state, bits);
  gmp_randclear(state);
  mpz_setbit(v.get(), bits - 1);
  return v;
}

struct Run {
  double seconds = 0;
  std::uint64_t digest = 0;
  std::size_t digits = 0;
};

// One conversion of a `bits`-bit number on `cpus` CPUs (0: all usable), ours or GMP's.
Run Convert(std::size_t bits, unsigned cpus, bool ours) {
  const bench::ChildRun<Run> child = bench::InChild([&] {
    if (cpus > 0) bench::BindToCpus(cpus);
    const Mpz v = Random(bits);
    Run r;
    std::string text;
    if (ours) {
      exact_count::TaskPool pool(platform::UsableCpus(), nullptr);
      r.seconds =
          bench::Seconds([&] { text = exact_count::ToDecimalStringOnThreads(v.get(), pool); });
    } else {
      r.seconds = bench::Seconds([&] {
        text.resize(mpz_sizeinbase(v.get(), 10) + 2);
        mpz_get_str(text.data(), 10, v.get());
        text.resize(std::strlen(text.c_str()));
      });
    }
    r.digest = std::hash<std::string>{}(text);
    r.digits = text.size();
    return r;
  });
  Run r = child.result;
  if (!child.ok) r.seconds = -1;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::size_t min_bits = 1000000;
  std::size_t max_bits = 300000000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--max-bits") == 0) max_bits = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--min-bits") == 0) min_bits = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const unsigned all = platform::UsableCpus();
  bench::PrintHeader("The decimal conversion: mpz_get_str on one CPU against ours on 8 and on " +
                         std::to_string(all) + " CPUs",
                     "GMP's one; ours a pool of one per CPU it is bound to");
  std::printf("%12s %6s %13s | %10s | %10s %7s | %10s %7s | %s\n", "bits", "round", "load 1m 5m",
              "GMP 1 CPU", "ours 8", "ratio", ("ours " + std::to_string(all)).c_str(), "ratio",
              "digits");
  bool all_ok = true;
  for (const std::size_t bits :
       {std::size_t{1000000}, std::size_t{10000000}, std::size_t{100000000}, std::size_t{300000000},
        std::size_t{1000000000}}) {
    if (bits < min_bits || bits > max_bits) continue;
    const std::size_t need = exact_count::DecimalConversionMemory(bits, all) + bits / 2;
    if (need > platform::AvailableMemory()) {
      std::printf("%12zu: needs %zu MB, more than the machine has free\n", bits, need >> 20);
      break;
    }
    const int these_rounds = bits >= 1000000000 ? 1 : rounds;
    std::vector<double> gmp_times, eight_times, all_times;
    for (int r = 0; r < these_rounds; ++r) {
      const std::string load = bench::LoadAverage();
      Run runs[3];
      const unsigned cpus[3] = {1, 8, all};
      for (int w = 0; w < 3; ++w) {
        const int way = (w + r) % 3;
        runs[way] = Convert(bits, cpus[way], way != 0);
      }
      const bool same = runs[0].seconds > 0 && runs[1].seconds > 0 && runs[2].seconds > 0 &&
                        runs[0].digest == runs[1].digest && runs[0].digest == runs[2].digest &&
                        runs[0].digits == runs[1].digits && runs[0].digits == runs[2].digits;
      all_ok = all_ok && same;
      gmp_times.push_back(runs[0].seconds);
      eight_times.push_back(runs[1].seconds);
      all_times.push_back(runs[2].seconds);
      std::printf("%12zu %6d %13s | %8.3f s | %8.3f s %6.2fx | %8.3f s %6.2fx | %zu %s\n", bits,
                  r + 1, load.c_str(), runs[0].seconds, runs[1].seconds,
                  runs[0].seconds / runs[1].seconds, runs[2].seconds,
                  runs[0].seconds / runs[2].seconds, runs[0].digits,
                  same ? "identical" : "DIFFERENT");
      std::fflush(stdout);
    }
    const double gmp = bench::Summarize(gmp_times).median;
    const double eight = bench::Summarize(eight_times).median;
    const double every = bench::Summarize(all_times).median;
    std::printf("%12zu median | %8.3f s | %8.3f s %6.2fx | %8.3f s %6.2fx | need %zu MB\n", bits,
                gmp, eight, gmp / eight, every, gmp / every,
                exact_count::DecimalConversionMemory(bits, all) >> 20);
  }
  std::printf("load now %s\n", bench::LoadAverage().c_str());
  return all_ok ? 0 : 1;
}
