// The product-tree count side by side with the letter-by-letter count, on two threads (the
// count as it was before the tree) and on all usable CPUs, and GMP's straightforward count:
//
// 1. long words over 2 and 4 letters, the tree on all usable CPUs and on one, with the
//    growth from 10^6 to 10^7 letters and the peak memory against the tree's estimate;
// 2. where the tree overtakes the letter-by-letter count, for 2 to 16 different letters:
//    the figures behind tuning::kTreeFrom (count_tuning.h);
// 3. the count as the programs call it (the method chosen per word) against the
//    letter-by-letter count on all CPUs and on two, over 1, 2, 4, 30 and 255 letters and
//    10^3 to 10^6 letters.
//
// Usage: bench_count_tree [--quick] [--samples N] [--part1] [--part2] [--part3] [--letters K]
// (--quick: without the 10^7-letter runs of the letter-by-letter count and GMP, which take
// minutes; N runs of each way, 3 unless given, one for those that take minutes; --partK:
// only the parts named; --letters K: part 2 only for K different letters)

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/count_bench.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_product_tree.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "platform/threads.h"

namespace {

int samples = 3;
bool agree = true;

std::string Tree(const std::string& word, int threads) {
  return BigToStr(
      CountSubsequencesBig(word, {}, {threads, TCountKernel::kAuto, TCountMethod::kProductTree}));
}
// Letter by letter on `threads` threads (0: as many as it takes); on 2 as it ran before the
// tree and before it used more cores.
std::string LetterByLetter(const std::string& word, int threads) {
  return BigToStr(CountSubsequencesBig(
      word, {}, {threads, TCountKernel::kAuto, TCountMethod::kLetterByLetter}));
}

void Check(const char* what, const bench::CountRun& ours, const bench::CountRun& other) {
  if (ours.digest != other.digest || ours.digits != other.digits) {
    std::printf("  MISMATCH: %s differs from the tree\n", what);
    agree = false;
  }
}

std::string Word(std::size_t n, int letters) {
  return bench::RandomWord(n, letters, 7654321 + n + static_cast<std::size_t>(letters));
}

// Part 1: one length and number of letters; returns the tree's times on all CPUs and one.
std::pair<double, double> LongWord(std::size_t n, int letters, bool slow_ways, double gmp_at_1e6) {
  const std::string word = Word(n, letters);
  const int long_samples = n >= 10000000 ? 1 : samples;
  const bench::CountRun all = bench::MeasureCount(samples, [&] { return Tree(word, 0); });
  const bench::CountRun one = bench::MeasureCount(samples, [&] { return Tree(word, 1); });
  Check("the tree on one thread", all, one);
  std::printf("\n%zu letters over %d: %zu decimal digits\n", n, letters, all.digits);
  std::printf("  %-40s %14s  %7.1f MiB (estimate %.1f MiB)\n", "tree, all usable CPUs",
              bench::Format(all.seconds).c_str(), all.peak_mib,
              static_cast<double>(exact_count::ProductTreeMemory(
                  word.size(), exact_count::LettersOf(word).different, platform::UsableCpus())) /
                  1048576.0);
  std::printf("  %-40s %14s  %7.1f MiB  all CPUs are %.1f× faster\n", "tree, 1 thread",
              bench::Format(one.seconds).c_str(), one.peak_mib,
              one.seconds.median / all.seconds.median);
  if (slow_ways) {
    for (int threads : {2, 0}) {
      const bench::CountRun streaming =
          bench::MeasureCount(long_samples, [&] { return LetterByLetter(word, threads); });
      Check("the letter-by-letter count", all, streaming);
      std::printf("  %-40s %14s  %7.1f MiB  the tree is %.1f× (all) / %.1f× (1) faster\n",
                  threads == 2 ? "letter by letter, 2 threads" : "letter by letter, all CPUs",
                  bench::Format(streaming.seconds).c_str(), streaming.peak_mib,
                  streaming.seconds.median / all.seconds.median,
                  streaming.seconds.median / one.seconds.median);
    }
  } else {
    std::printf("  %-40s skipped (--quick)\n", "letter by letter, 2 threads");
  }
  double gmp_seconds = 0;
  if (n <= 1000000) {
    const bench::CountRun gmp =
        bench::MeasureCount(samples, [&] { return bench::ReferenceCount(word); });
    Check("GMP", all, gmp);
    gmp_seconds = gmp.seconds.median;
    std::printf("  %-40s %14s  %7.1f MiB", "GMP, straightforward",
                bench::Format(gmp.seconds).c_str(), gmp.peak_mib);
  } else if (gmp_at_1e6 > 0) {
    // GMP's count is n² work: scaled from its time at 10^6 letters.
    gmp_seconds = gmp_at_1e6 * std::pow(static_cast<double>(n) / 1e6, 2);
    std::printf("  %-40s %14s (estimated, scaled by n²)", "GMP, straightforward",
                bench::FormatSeconds(gmp_seconds).c_str());
  }
  if (gmp_seconds > 0) {
    std::printf("  the tree is %.0f× (all) / %.0f× (1) faster\n", gmp_seconds / all.seconds.median,
                gmp_seconds / one.seconds.median);
  }
  return {all.seconds.median, one.seconds.median};
}

double Gmp1e6(int letters) {
  const std::string word = Word(1000000, letters);
  return bench::Measure(1, [&] { bench::ReferenceCount(word); }).median;
}

// In this process, for the shorter words of parts 2 and 3.
double Time(const std::function<void()>& count) {
  return bench::Measure(samples, count, 0.05).median;
}

// The median times of several ways, their samples taken in turn so that none gains from
// going first or from a quieter moment of the machine.
std::vector<double> TimeInTurn(const std::vector<std::function<void()>>& ways) {
  std::vector<std::vector<double>> seconds(ways.size());
  for (int sample = 0; sample < 5 * samples; ++sample) {
    for (std::size_t w = 0; w < ways.size(); ++w) {
      seconds[w].push_back(bench::Measure(1, ways[w], 0.02).median);
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& s : seconds) medians.push_back(bench::Summarize(std::move(s)).median);
  return medians;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = bench::HasFlag(argc, argv, "--quick");
  samples = bench::SamplesFromArguments(argc, argv, 3);
  int only_letters = 0;  // --letters K: part 2 for K different letters only
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--letters") only_letters = std::atoi(argv[i + 1]);
  }
  bench::PrintHeader(
      std::string("Exact count: the product tree (GMP ") + gmp_version +
          ") against the letter-by-letter count and GMP's straightforward count",
      "tree on all usable CPUs and on 1 or 2, letter by letter on all and on 2, GMP on 1");
  const auto part = [&](const char* flag) {
    return bench::HasFlag(argc, argv, flag) ||
           !(bench::HasFlag(argc, argv, "--part1") || bench::HasFlag(argc, argv, "--part2") ||
             bench::HasFlag(argc, argv, "--part3"));
  };
  if (part("--part1")) {
    std::printf(
        "Part 1: each run in its own process, %d of each (1 for 10^7 letters letter by "
        "letter); median ±half the range.\n",
        samples);
  }
  for (int letters : {2, 4}) {
    if (!part("--part1")) break;
    const auto [all6, one6] = LongWord(1000000, letters, true, 0);
    const double gmp = quick ? 0 : Gmp1e6(letters);
    const auto [all7, one7] = LongWord(10000000, letters, !quick, gmp);
    std::printf("  growth from 10^6 to 10^7 letters over %d: n^%.2f on all CPUs, n^%.2f on one\n",
                letters, std::log10(all7 / all6), std::log10(one7 / one6));
  }

  const std::size_t lengths[] = {10000,  20000,  50000,   100000,  150000,  200000,  300000,
                                 500000, 700000, 1000000, 1500000, 2000000, 3000000, 4000000};
  if (part("--part2")) {
    std::printf(
        "\nPart 2: the letter-by-letter count over the tree, both on 2 threads / both on all "
        "usable CPUs (each as many as pay), in this process; > 1: the tree is faster\n");
    std::printf("%9s", "letters");
    for (std::size_t n : lengths) std::printf(" %11zu", n);
    std::printf("\n");
  }
  for (int letters : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16}) {
    if (!part("--part2")) break;
    if (only_letters > 0 && letters != only_letters) continue;
    std::printf("%9d", letters);
    int clear_wins = 0;  // a row ends when the tree has won clearly twice in a row
    for (std::size_t n : lengths) {
      const std::string word = Word(n, letters);
      std::string streaming_result, tree_result;
      const double streaming_two = Time([&] { streaming_result = LetterByLetter(word, 2); });
      const double two = Time([&] { tree_result = Tree(word, 2); });
      const double streaming_all = Time([&] { LetterByLetter(word, 0); });
      const double all = Time([&] { Tree(word, 0); });
      if (tree_result != streaming_result) {
        std::printf(" MISMATCH ");
        agree = false;
      }
      std::printf(" %5.2f/%5.2f", streaming_two / two, streaming_all / all);
      std::fflush(stdout);
      clear_wins = std::min(streaming_two / two, streaming_all / all) >= 1.5 ? clear_wins + 1 : 0;
      if (clear_wins == 2) break;
    }
    std::printf("\n");
  }

  if (part("--part3")) {
    std::printf(
        "\nPart 3: the count as the programs call it (the method chosen per word, all usable "
        "CPUs) against the letter-by-letter count on all CPUs and on 2 (as it was before), in "
        "this process, samples taken in turn\n");
    std::printf("%9s %9s %8s %12s %16s %16s\n", "letters", "length", "chosen", "chosen",
                "letters, all", "letters, 2");
  }
  for (int letters : {1, 2, 4, 30, 255}) {
    if (!part("--part3")) break;
    for (std::size_t n : {1000, 100000, 1000000}) {
      const std::string word = Word(n, letters);
      if (BigToStr(CountSubsequencesBig(word)) != LetterByLetter(word, 0)) {
        std::printf("  MISMATCH at %zu letters over %d\n", n, letters);
        agree = false;
      }
      const std::vector<double> t =
          TimeInTurn({[&] { CountSubsequencesBig(word); }, [&] { LetterByLetter(word, 0); },
                      [&] { LetterByLetter(word, 2); }});
      const double chosen = t[0], all = t[1], two = t[2];
      std::printf("%9d %9zu %8s %12s %9s %5.2f× %9s %5.2f×\n", letters, n,
                  exact_count::ProductTreeIsFaster(n, exact_count::LettersOf(word).different)
                      ? "tree"
                      : "letters",
                  bench::FormatSeconds(chosen).c_str(), bench::FormatSeconds(all).c_str(),
                  all / chosen, bench::FormatSeconds(two).c_str(), two / chosen);
      std::fflush(stdout);
    }
  }
  std::printf("\n%s\n", agree ? "All results agree." : "RESULTS DISAGREE.");
  return agree ? 0 : 1;
}
