// Exact counts of 10^3 to 10^6 letters as the programs call them (the method chosen per word,
// as many threads as pay), in this process: the fixed costs that a long count hides.
// It includes nothing but the count's own header, so that scripts/bench-short-against.sh
// can build it against an earlier build as well and run both in turn.
//
// Usage: bench_count_short [--tsv]   (--tsv: "letters length microseconds" lines only)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kalvor/exact_count/count_subsequences_big.h"

int main(int argc, char** argv) {
  const bool tsv = argc > 1 && std::strcmp(argv[1], "--tsv") == 0;
  if (!tsv) std::printf("%9s %9s %14s\n", "letters", "length", "median");
  for (int letters : {1, 2, 4, 30, 255}) {
    for (std::size_t n : {1000, 10000, 100000, 1000000}) {
      std::mt19937_64 random(n * 1000 + static_cast<std::size_t>(letters));
      std::uniform_int_distribution<int> pick(1, letters);
      std::string word(n, ' ');
      for (char& c : word)
        c = static_cast<char>(letters == 255 ? pick(random) : 'A' + pick(random) - 1);
      // Samples of at least 50 ms each, as many calls as fill them; the median of 7.
      std::vector<double> samples;
      for (int s = 0; s < 7; ++s) {
        int calls = 0;
        const auto start = std::chrono::steady_clock::now();
        double spent = 0;
        while (spent < 0.05) {
          if (CountSubsequencesBig(word).empty()) return 1;
          ++calls;
          spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        samples.push_back(spent / calls);
      }
      std::sort(samples.begin(), samples.end());
      std::printf(tsv ? "%d %zu %.2f\n" : "%9d %9zu %11.1f µs\n", letters, n, samples[3] * 1e6);
      std::fflush(stdout);
    }
  }
  return 0;
}
