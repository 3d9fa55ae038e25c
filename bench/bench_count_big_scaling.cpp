// bench_count_big's runs on several CPUs: --scaling (ours bound to 1, 2, 4, 8 and all
// CPUs in rounds, beside GMP, eight one-thread counts at once and the CPU time the
// hypervisor took meanwhile) and --load (many counts at once, each in its own process).
// See bench_count_big.cpp for the usage.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_count_big.h"
#include "bench/bench_support.h"
#include "bench/count_bench.h"
#include "kalvor/exact_count/count_choice.h"
#include "platform/threads.h"

namespace count_big {

namespace {

// The system's load average over the last minute: on a shared machine the figures of
// several threads depend on it.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one_minute = "unknown";
  in >> one_minute;
  return one_minute;
}

// Clock ticks that the hypervisor gave to others while this machine's CPUs wanted to run
// (the steal column of /proc/stat), 0 where there is none.
double StolenTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  double field = 0, steal = 0;
  in >> cpu;
  for (int i = 0; i < 8 && in >> field; ++i) {
    if (i == 7) steal = field;
  }
  return steal;
}

std::string WordOf(std::size_t n, int letters) {
  return bench::RandomWord(n, letters, 1234567 + n + static_cast<std::size_t>(letters));
}

double AtOnce(int counts, const std::function<std::string()>& count, Run& first);

}  // namespace

bench::Spread Scaling(std::size_t n, int letters, int runs, const char* baseline_cli,
                      const bench::Spread* gmp_at, std::size_t gmp_n) {
  const std::string word = WordOf(n, letters);
  const unsigned all = platform::UsableCpus();
  std::printf("\n%zu letters over %d different bytes (%d run%s of each; load average %s)\n", n,
              letters, runs, runs == 1 ? "" : "s", LoadAverage().c_str());
  bench::Spread gmp;
  Run reference;
  if (gmp_at != nullptr) {
    const double scale = static_cast<double>(n) / static_cast<double>(gmp_n);
    gmp = *gmp_at;
    for (double* s : {&gmp.median, &gmp.low, &gmp.high}) *s *= scale * scale;
    std::printf("  %-30s %14s (estimated: n² from %zu letters)\n", "GMP",
                bench::Format(gmp).c_str(), gmp_n);
  } else {
    reference = Measure([&] { return bench::ReferenceCount(word); }, runs);
    gmp = reference.seconds;
    std::printf("  %-30s %14s\n", "GMP", bench::Format(gmp).c_str());
  }
  std::printf("  %-4s %-7s %14s  %-8s %-10s %-10s %s\n", unbound ? "max" : "CPUs", "threads",
              "ours", "speed-up", "efficiency", "GMP ÷ ours", "CPU time taken by the host");
  std::vector<unsigned> cpu_counts;
  for (unsigned cpus : {1u, 2u, 4u, 8u}) {
    if (cpus < all) cpu_counts.push_back(cpus);
  }
  cpu_counts.push_back(all);
  // Rounds of one run on each number of CPUs, so that a machine that others load more at
  // one time than at another slows every number of CPUs alike; the efficiency is the
  // median of each round's own, against that round's run on one CPU.
  std::vector<std::vector<double>> seconds(cpu_counts.size()), efficiency(cpu_counts.size());
  std::vector<double> stolen(cpu_counts.size(), 0);
  // What the machine itself gives: eight one-thread counts at once, each in its own
  // process, against that round's one alone. Their efficiency bounds that of any count
  // on eight CPUs.
  std::vector<double> apart;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (int round = 0; round < runs; ++round) {
    for (std::size_t i = 0; i < cpu_counts.size(); ++i) {
      const unsigned cpus = cpu_counts[i];
      const double stolen_before = StolenTicks();
      const Run run = unbound ? Measure([&] { return OursCount(word, static_cast<int>(cpus)); }, 1)
                              : Measure([&] { return OursCount(word, 0); }, 1, cpus);
      if (reference.digits == 0) reference = run;
      Check("ours on fewer CPUs", reference, run);
      seconds[i].push_back(run.seconds.median);
      stolen[i] += (StolenTicks() - stolen_before) / ticks;
      efficiency[i].push_back(seconds[0].back() / run.seconds.median / cpus);
    }
    if (all >= 8) {
      Run first;
      apart.push_back(seconds[0].back() / AtOnce(
                                              8, [&] { return OursCount(word, 1); }, first));
      Check("ours eight at once", reference, first);
    }
  }
  const double one = bench::Summarize(seconds[0]).median;
  std::vector<std::pair<unsigned, double>> medians;
  for (std::size_t i = 0; i < cpu_counts.size(); ++i) {
    const unsigned cpus = cpu_counts[i];
    const bench::Spread time = bench::Summarize(seconds[i]);
    medians.push_back({cpus, time.median});
    double busy = 0;  // CPU seconds the runs had, at most
    for (double t : seconds[i]) busy += t * cpus;
    std::printf(
        "  %-4u %-7zu %14s  %6.2f×  %7.0f %%   %6.1f×     %5.1f %%\n", cpus,
        exact_count::LetterByLetterThreads(n, static_cast<int>(cpus), platform::UsableCpus()),
        bench::Format(time).c_str(), one / time.median,
        100.0 * bench::Summarize(efficiency[i]).median, gmp.median / time.median,
        100.0 * stolen[i] / busy);
  }
  if (!apart.empty()) {
    std::printf("  eight one-thread counts at once: each %.0f %% as fast as one alone\n",
                100.0 * bench::Summarize(apart).median);
  }
  if (baseline_cli != nullptr && letters == 30) {
    const Run baseline = Measure([&] { return BaselineCount(baseline_cli, word); }, runs);
    Check("the baseline build", reference, baseline);
    std::printf("  %-30s %14s (its own threads)\n", "baseline build, count-file",
                bench::Format(baseline.seconds).c_str());
    for (const auto& [cpus, median] : medians) {
      std::printf("    ours on %2u CPUs: %5.2f× the baseline's speed\n", cpus,
                  baseline.seconds.median / median);
    }
  }
  return gmp;
}

namespace {

// `counts` runs of `count` at once, each in its own process: the time until all are
// done. `first` gets the digest of the first.
double AtOnce(int counts, const std::function<std::string()>& count, Run& first) {
  struct Result {
    std::uint64_t digest = 0;
    std::size_t digits = 0;
  };
  return bench::Seconds([&] {
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < counts; ++i) {
      int channel[2];
      if (pipe(channel) != 0) Fail("no pipe for a child");
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        close(channel[0]);
        const std::string text = count();
        const Result r{std::hash<std::string>{}(text), text.size()};
        _exit(write(channel[1], &r, sizeof r) == sizeof r ? 0 : 1);
      }
      close(channel[1]);
      children.push_back({child, channel[0]});
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      Result r;
      if (read(children[i].second, &r, sizeof r) != sizeof r) Fail("a benchmark run failed");
      close(children[i].second);
      waitpid(children[i].first, nullptr, 0);
      if (i == 0) {
        first.digest = r.digest;
        first.digits = r.digits;
      } else if (r.digest != first.digest || r.digits != first.digits) {
        Fail("a count under load gave another result");
      }
    }
  });
}

}  // namespace

void Load(int counts, int runs, const char* baseline_cli) {
  const std::string word = WordOf(1000000, 30);
  std::printf(
      "\n%d counts of a 10^6-letter word over 30 letters at once on %u CPUs (%d run%s "
      "of each; load average %s)\n",
      counts, platform::UsableCpus(), runs, runs == 1 ? "" : "s", LoadAverage().c_str());
  const auto time = [&](const std::function<std::string()>& count) {
    Run first;
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) seconds.push_back(AtOnce(counts, count, first));
    first.seconds = bench::Summarize(std::move(seconds));
    return first;
  };
  const Run single = time([&] { return OursCount(word, 1); });
  const Run several = time([&] { return OursCount(word, 0); });
  Check("ours on all threads", single, several);
  std::printf("  %-34s %14s\n", "ours, 1 thread each", bench::Format(single.seconds).c_str());
  const std::string name =
      "ours, " +
      std::to_string(exact_count::LetterByLetterThreads(word.size(), 0, platform::UsableCpus())) +
      " threads each";
  std::printf("  %-34s %14s  %.2f× the time of 1 thread each\n", name.c_str(),
              bench::Format(several.seconds).c_str(),
              several.seconds.median / single.seconds.median);
  if (baseline_cli != nullptr) {
    const Run baseline = time([&] { return BaselineCount(baseline_cli, word); });
    Check("the baseline build", single, baseline);
    std::printf("  %-34s %14s  %.2f× the time of 1 thread each\n", "baseline build, count-file",
                bench::Format(baseline.seconds).c_str(),
                baseline.seconds.median / single.seconds.median);
  }
}

}  // namespace count_big
