// The product tree's count with the shared transforms (shared_transforms.h) at their
// measured thresholds against the same count with them off, turn by turn in this process
// on all usable CPUs, on random words of n letters over K: the figures behind
// tuning::kSharedTransformsFrom and kSharedTransformsUpTo in the whole count. With
// --from L the shared transforms take every product from L limbs instead (a threshold to
// try). The counts must agree.
//
// Usage: bench_tree_transforms [--letters K] [--length N] [--from L] [--samples S]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/exact_count/shared_transforms.h"
#include "platform/threads.h"

int main(int argc, char** argv) {
  int letters = 4;
  std::size_t length = 100000000, from = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--letters") == 0) letters = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--length") == 0) length = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--from") == 0) from = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const int samples = bench::SamplesFromArguments(argc, argv, 3);
  const unsigned threads = platform::UsableCpus();
  bench::PrintHeader("The product tree with shared transforms against without them",
                     std::to_string(threads));
  std::mt19937_64 random(17);
  std::string word(length, 'A');
  for (char& c : word) c = static_cast<char>('A' + random() % static_cast<unsigned>(letters));
  const TCountOptions options{static_cast<int>(threads), TCountKernel::kAuto,
                              TCountMethod::kProductTree};
  std::vector<double> with, without;
  for (int round = 0; round < samples; ++round) {
    BigNumber a, b;
    const auto shared = [&] {
      std::optional<exact_count::TSharedTransformsFrom> least;
      if (from != 0) least.emplace(from);
      a = CountSubsequencesBig(word, {}, options);
    };
    const auto off = [&] {
      const exact_count::TSharedTransformsFrom never(SIZE_MAX);
      b = CountSubsequencesBig(word, {}, options);
    };
    // Turn by turn, the other first in every second round.
    if (round % 2 == 0) {
      without.push_back(bench::Seconds(off));
      with.push_back(bench::Seconds(shared));
    } else {
      with.push_back(bench::Seconds(shared));
      without.push_back(bench::Seconds(off));
    }
    std::printf("round %d (load %s): without %.3f s, with %.3f s%s\n", round + 1,
                bench::LoadAverage().c_str(), without.back(), with.back(),
                a == b ? "" : ", DIFFERENT COUNTS");
    if (a != b) return 1;
  }
  std::sort(with.begin(), with.end());
  std::sort(without.begin(), without.end());
  const double w = with[with.size() / 2], wo = without[without.size() / 2];
  std::printf("%zu letters over %d, %u threads%s: medians without %.3f s, with %.3f s, %.2fx\n",
              length, letters, threads,
              from != 0 ? (", from " + std::to_string(from) + " limbs").c_str() : "", wo, w,
              wo / w);
  return 0;
}
