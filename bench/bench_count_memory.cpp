// The exact count's memory against what its check asks for, by word and thread count:
// GMP's peak (its numbers, its products' scratch space, its conversions, counted by the
// allocation functions it is given) and the growth of the whole process's address space
// (VmPeak, which RLIMIT_AS bounds: the count's own numbers and every thread's stack
// included; under an address-space limit, as the count then takes it), beside the need the count
// checks before it starts. Every figure must stay below the need; the margin is the share left.
//
// Usage: bench_count_memory [--quick] (--quick: without the 3·10^6-letter word)

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/count_bench.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "platform/threads.h"

namespace {

std::size_t StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
  }
  return 0;
}

struct Figures {
  std::size_t gmp_peak = 0;
  std::size_t address_space = 0;
  bool counted = false;
};

}  // namespace

int main(int argc, char** argv) {
  const bool quick = bench::HasFlag(argc, argv, "--quick");
  bench::PrintHeader("the exact count's memory against its checked need",
                     "1, 2, 8 and all usable CPUs");
  struct Case {
    const char* name;
    std::size_t n;
    int letters;
  };
  std::vector<Case> cases = {{"2e6 over 4 (tree)", 2000000, 4},
                             {"1e6 over 9 (both ends)", 1000000, 9},
                             {"1e6 over 30 (both ends)", 1000000, 30}};
  if (!quick) cases.push_back({"3e6 over 30 (both ends)", 3000000, 30});
  const int all = static_cast<int>(platform::UsableCpus());
  std::printf("%-26s %7s %11s %11s %11s %8s\n", "word", "threads", "need MiB", "GMP MiB",
              "space MiB", "margin");
  bool within = true;
  for (const Case& c : cases) {
    const std::string word = bench::RandomWord(c.n, c.letters, 18 + c.n);
    for (int threads : {1, 2, 8, all}) {
      if (threads > all || (threads == all && all == 8)) continue;
      const TCountOptions options{threads, TCountKernel::kAuto, TCountMethod::kChoose};
      const std::size_t need = CountSubsequencesBigMemory(word, options);
      const auto run = bench::InChild([&] {
        Figures figures;
        // As under a limit: threads then share malloc's one arena (platform/threads.h), where
        // each would otherwise reserve 64 MiB of address space that nothing uses.
        const rlim_t room = StatusBytes("VmSize:") + (rlim_t{16} << 30);
        const struct rlimit limit { room, room };
        setrlimit(RLIMIT_AS, &limit);
        const std::size_t before = StatusBytes("VmSize:");
        exact_count::StartCountingGmpBytes();
        const BigNumber count = CountSubsequencesBig(word, {}, options);
        figures.gmp_peak = exact_count::GmpPeakBytes();
        figures.address_space = StatusBytes("VmPeak:") - std::min(before, StatusBytes("VmPeak:"));
        figures.counted = !count.empty();
        return figures;
      });
      const Figures& f = run.result;
      const std::size_t most = std::max(f.gmp_peak, f.address_space);
      const double margin = 1.0 - static_cast<double>(most) / static_cast<double>(need);
      std::printf("%-26s %7d %11.1f %11.1f %11.1f %7.0f%%%s\n", c.name, threads,
                  static_cast<double>(need) / 1048576.0,
                  static_cast<double>(f.gmp_peak) / 1048576.0,
                  static_cast<double>(f.address_space) / 1048576.0, 100.0 * margin,
                  run.ok && f.counted ? "" : "  FAILED");
      if (!run.ok || most > need) within = false;
    }
  }
  std::printf("%s\n", within ? "Every peak stays within the checked need."
                             : "A PEAK EXCEEDS THE CHECKED NEED.");
  return within ? 0 : 1;
}
