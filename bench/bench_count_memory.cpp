// The exact count's memory against what its check asks for, by word and thread count:
// GMP's peak (its numbers, its products' scratch space, its conversions, counted by the
// allocation functions it is given) and the growth of the whole process's address space
// (VmPeak, which RLIMIT_AS bounds: the count's own numbers and every thread's stack
// included; under an address-space limit, as the count then takes it), beside the need the count
// checks before it starts. Every figure must stay below the need; the margin is the share left.
//
// The product tree's words: random ones of 10^6 and 10^7 letters (10^8 with --large) over
// 2, 3 and 4 letters, and 10^7 letters over 2, 3 and 4 in turn (ABCDABCD…), whose counts
// and entries are the largest any word of that length has: the need is made for those.
//
// Usage: bench_count_memory [--quick | --large] (--quick: only the words of 10^6 letters
// and without the 3·10^6-letter word; --large: with the words of 10^8 letters)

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
  const bool large = bench::HasFlag(argc, argv, "--large");
  bench::PrintHeader("the exact count's memory against its checked need",
                     "1, 2, 8 and all usable CPUs");
  struct Case {
    std::string name;
    std::size_t n;
    int letters;
    bool in_turn = false;
  };
  std::vector<Case> cases;
  for (const std::size_t n : {1000000, 10000000, 100000000}) {
    if ((n > 1000000 && quick) || (n > 10000000 && !large)) continue;
    for (int letters : {2, 3, 4}) {
      cases.push_back({"1e" +
                           std::to_string(n == 1000000    ? 6
                                          : n == 10000000 ? 7
                                                          : 8) +
                           " over " + std::to_string(letters) + " (tree)",
                       n, letters});
    }
  }
  if (!quick) {
    for (int letters : {2, 3, 4}) {
      cases.push_back(
          {"1e7 over " + std::to_string(letters) + " in turn (tree)", 10000000, letters, true});
    }
  }
  cases.push_back({"1e6 over 9 (both ends)", 1000000, 9});
  cases.push_back({"1e6 over 30 (both ends)", 1000000, 30});
  if (!quick) cases.push_back({"3e6 over 30 (both ends)", 3000000, 30});
  const int all = static_cast<int>(platform::UsableCpus());
  std::printf("%-30s %7s %11s %11s %11s %8s %10s\n", "word", "threads", "need MiB", "GMP MiB",
              "space MiB", "margin", "need/peak");
  bool within = true;
  for (const Case& c : cases) {
    std::string word = bench::RandomWord(c.n, c.letters, 18 + c.n);
    if (c.in_turn) {
      for (std::size_t i = 0; i < word.size(); ++i) {
        word[i] = static_cast<char>('A' + i % static_cast<std::size_t>(c.letters));
      }
    }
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
      std::printf("%-30s %7d %11.1f %11.1f %11.1f %7.0f%% %9.2fx%s\n", c.name.c_str(), threads,
                  static_cast<double>(need) / 1048576.0,
                  static_cast<double>(f.gmp_peak) / 1048576.0,
                  static_cast<double>(f.address_space) / 1048576.0, 100.0 * margin,
                  static_cast<double>(need) / static_cast<double>(std::max<std::size_t>(most, 1)),
                  run.ok && f.counted ? "" : "  FAILED");
      std::fflush(stdout);
      if (!run.ok || most > need) within = false;
    }
  }
  std::printf("%s\n", within ? "Every peak stays within the checked need."
                             : "A PEAK EXCEEDS THE CHECKED NEED.");
  return within ? 0 : 1;
}
