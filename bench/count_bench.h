#pragma once
// For the exact count's benchmarks: random words, GMP's straightforward count as a
// baseline, and runs of a count in child processes with a digest of their results.

#include <gmp.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "tests/count_reference.h"

namespace bench {

// n letters drawn from `letters` different ones. 30 letters are those of word files: A–Z,
// Ä, Ö, Ü, ß; 255 are the bytes 1–255; others the first capitals.
inline std::string RandomWord(std::size_t n, int letters, std::uint64_t seed) {
  std::string alphabet;
  if (letters == 30) {
    for (char c = 'A'; c <= 'Z'; ++c) alphabet += c;
    alphabet += "\xC4\xD6\xDC\xDF";
  } else {
    for (int c = 0; c < letters; ++c)
      alphabet += static_cast<char>(letters == 255 ? c + 1 : 'A' + c);
  }
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string word(n, ' ');
  for (char& c : word) c = alphabet[pick(random)];
  return word;
}

using count_reference::ReferenceCount;  // the recurrence in GMP, the baseline

// `samples` runs of one way of counting, each in its own child process.
struct CountRun {
  Spread seconds;
  double peak_mib = 0;  // the largest of the children's peaks
  std::uint64_t digest = 0;
  std::size_t digits = 0;
};

// Binds the calling thread, and the threads it starts, to the last `cpus` CPUs it may
// use: other work on a shared machine is more often pinned to the first ones.
inline void BindToCpus(unsigned cpus) {
  cpu_set_t allowed, chosen;
  CPU_ZERO(&chosen);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = CPU_SETSIZE - 1, taken = 0; cpu >= 0 && taken < static_cast<int>(cpus); --cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  sched_setaffinity(0, sizeof chosen, &chosen);
}

// Ends the benchmark when a run fails or gives another result than its first run. With
// `cpus` above 0 each child runs on that many CPUs only.
inline CountRun MeasureCount(int samples, const std::function<std::string()>& count,
                             unsigned cpus = 0) {
  struct Child {
    double seconds = 0;
    std::uint64_t digest = 0;
    std::size_t digits = 0;
  };
  CountRun run;
  std::vector<double> seconds;
  for (int i = 0; i < samples; ++i) {
    const ChildRun<Child> child = InChild([&] {
      if (cpus > 0) BindToCpus(cpus);
      Child c;
      std::string text;
      c.seconds = Seconds([&] { text = count(); });
      c.digest = std::hash<std::string>{}(text);
      c.digits = text.size();
      return c;
    });
    if (!child.ok) {
      std::fprintf(stderr, "a benchmark run failed\n");
      std::exit(1);
    }
    if (i > 0 && (child.result.digest != run.digest || child.result.digits != run.digits)) {
      std::fprintf(stderr, "a benchmark run gave another result than its first run\n");
      std::exit(1);
    }
    run.digest = child.result.digest;
    run.digits = child.result.digits;
    run.peak_mib = std::max(run.peak_mib, child.peak_mib);
    seconds.push_back(child.result.seconds);
  }
  run.seconds = Summarize(std::move(seconds));
  return run;
}

}  // namespace bench
