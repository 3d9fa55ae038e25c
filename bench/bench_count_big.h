#pragma once
// What bench_count_big's parts share: its options, its runs of the letter-by-letter count
// in child processes and the check that every way of counting agrees.

#include <cstddef>
#include <functional>
#include <string>

#include "bench/count_bench.h"
#include "kalvor/exact_count/count_types.h"

namespace count_big {

using Run = bench::CountRun;

extern int samples;   // runs of each way (--samples)
extern bool agree;    // false once two ways of counting differ
extern bool unbound;  // --unbound: N threads anywhere instead of N CPUs

// Letter by letter: the product tree, which the count takes for long words over few
// letters, has its own benchmark.
std::string OursCount(const std::string& word, int threads,
                      TCountKernel kernel = TCountKernel::kAuto);

// `runs` runs of `count`, each in its own process (on the last `cpus` CPUs where given).
Run Measure(const std::function<std::string()>& count, int runs = samples, unsigned cpus = 0);

[[noreturn]] void Fail(const char* what);

// The earlier build's count of a word over the letters of word files, run as
// `PATH count-file FILE`; its text is what it writes, less the line end.
std::string BaselineCount(const char* cli, const std::string& word);

// Notes a mismatch of `other` against ours.
void Check(const char* what, const Run& ours, const Run& other);

// Ours bound to 1, 2, 4, 8 and all CPUs, beside GMP (measured, or when `gmp_at` is given
// its time there scaled by n²) and the baseline build. Returns GMP's time.
bench::Spread Scaling(std::size_t n, int letters, int runs, const char* baseline_cli,
                      const bench::Spread* gmp_at = nullptr, std::size_t gmp_n = 0);

// `counts` counts of a 10^6-letter word at once, on one thread each and on as many as a
// count takes.
void Load(int counts, int runs, const char* baseline_cli);

}  // namespace count_big
