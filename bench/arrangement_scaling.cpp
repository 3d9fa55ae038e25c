// bench_arrangements --scaling [--rounds R] [--cpus C] [--first F] [--one K]
//                              [--ceiling WORD2] [--against CLI] [WORD]
//
// vesmora-cli WORD (aabbccddeeff unless given) under taskset on CPU K alone (F unless
// given) and on CPUs F to F+C-1 (F 0 and C 8 unless given: --first leaves out CPUs that
// others keep busy), R rounds (5 unless given), the two
// interleaved and their order swapped each round, so that the machine's load falls on
// both alike. Each round prints the load average and both times; the outputs must hash
// alike. With --against, another build's vesmora-cli (CLI, a path) runs the same two
// beside them in every round, its four runs and ours in turn, each round starting with
// another of them, and its figures follow ours: so that two builds are compared in the
// same minutes, and all four outputs must hash alike. --no-ceiling leaves out the
// machine's ceiling below. got: the CPUs the run on C had on average (its CPU time over its wall
// time); others: the share of the run's CPUs that other processes took while it ran (their busy
// time in /proc/stat less the run's own CPU time).
//
// Then the pipe's floors (arrangement_scaling_floor.h): how long the same reader takes for
// as many bytes from a program that hands it one megabyte by reference again and again,
// which no output of that size comes through faster, and from one whose C threads fill
// fresh large pages and hand them in as vesmora-cli does, making no text.
//
// Then the machine's own ceiling: C copies of vesmora-cli WORD2 (aabbccddeef unless
// given, a sixth of WORD's results, so that C copies fit beside the others' work) at once,
// each on a CPU of its own, against one copy alone before and after them, five rounds. Each copy
// runs one thread, so where the copies each take more CPU time than the one alone (caches, memory
// and the host's cores shared), that is the machine, and no program can be C times faster
// on C CPUs than on one: the ceiling is C times the copy's CPU time alone over its mean
// CPU time among the C.

#include "bench/arrangement_scaling.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/arrangement_scaling_floor.h"
#include "bench/bench_support.h"
#include "platform/threads.h"

namespace {

// A hash of everything a child writes to its standard output.
struct CliRun {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the program
  std::uint64_t hash = 0;
  std::uint64_t bytes = 0;
  double others = 0;  // the share of its CPUs' time that other processes took meanwhile
  bool ok = false;
};

// Busy and all time of CPUs first..last so far, in clock ticks, from /proc/stat.
std::pair<double, double> CpuTicks(int first, int last) {
  std::ifstream stat("/proc/stat");
  double busy = 0;
  double all = 0;
  for (std::string line; std::getline(stat, line);) {
    int cpu = -1;
    unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
    if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user,
                    &nice, &system, &idle, &iowait, &irq, &softirq, &steal) != 9 ||
        cpu < first || cpu > last) {
      continue;
    }
    const double work = static_cast<double>(user + nice + system + irq + softirq + steal);
    busy += work;
    all += work + static_cast<double>(idle + iowait);
  }
  return {busy, all};
}

CliRun RunCli(const std::string& cli, const std::string& cpus, const std::string& word, int first,
              int last) {
  CliRun run;
  const std::pair<double, double> before = CpuTicks(first, last);
  int channel[2];
  if (pipe(channel) != 0) return run;
  scaling::WidenPipe(channel[0]);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(channel[1], 1);
    close(channel[0]);
    close(channel[1]);
    execlp("taskset", "taskset", "-c", cpus.c_str(), cli.c_str(), word.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(channel[1]);
  if (child < 0) {
    close(channel[0]);
    return run;
  }
  const bench::StreamHash hash = scaling::ReadAll(channel[0]);
  run.hash = hash.Value();
  run.bytes = hash.Bytes();
  close(channel[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // What others took of the run's CPUs while it ran: their busy time less its own.
  const std::pair<double, double> after = CpuTicks(first, last);
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double all = after.second - before.second;
  if (all > 0) {
    run.others = std::max(0.0, (after.first - before.first - run.cpu_seconds * ticks) / all);
  }
  return run;
}

// The CPU time (user and system) of each of `cpus.size()` copies of vesmora-cli `word`
// started at once, copy i under taskset on CPU cpus[i], their output discarded.
std::vector<double> CopiesAtOnce(const std::vector<int>& cpus, const std::string& word) {
  std::vector<pid_t> children;
  std::fflush(stdout);
  for (const int cpu : cpus) {
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      const std::string list = std::to_string(cpu);
      execlp("taskset", "taskset", "-c", list.c_str(), KV_VESMORA_CLI, word.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(child);
  }
  std::vector<double> seconds;
  for (const pid_t child : children) {
    if (child < 0) continue;
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) continue;
    seconds.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
  }
  return seconds;
}

void Ceiling(int first, int cpus, const std::string& word) {
  std::printf(
      "\nthe machine's ceiling: vesmora-cli %s, one copy alone on CPU %d and %d at once "
      "on CPUs %d to %d, one thread each (CPU time)\n",
      word.c_str(), first, cpus, first, first + cpus - 1);
  std::vector<int> all(static_cast<std::size_t>(cpus));
  for (int c = 0; c < cpus; ++c) all[static_cast<std::size_t>(c)] = first + c;
  std::vector<double> ceilings;
  for (int r = 0; r < 5; ++r) {
    const std::string load = bench::LoadAverage();
    // Alone before and after, so that a change in the machine's load falls on both.
    const std::vector<double> before = CopiesAtOnce({first}, word);
    const std::vector<double> together = CopiesAtOnce(all, word);
    const std::vector<double> after = CopiesAtOnce({first}, word);
    if (before.size() != 1 || after.size() != 1 || together.size() != all.size()) {
      std::printf("%6d  a copy failed\n", r + 1);
      continue;
    }
    const double alone = (before[0] + after[0]) / 2;
    const bench::Spread spread = bench::Summarize(together);
    double mean = 0;
    for (const double s : together) mean += s;
    mean /= static_cast<double>(together.size());
    ceilings.push_back(cpus * alone / mean);
    std::printf(
        "%6d %12s | alone %6.2f s | %d at once: mean %6.2f s (%.2f to %.2f s) | "
        "ceiling %.2fx\n",
        r + 1, load.c_str(), alone, cpus, mean, spread.low, spread.high, ceilings.back());
    std::fflush(stdout);
  }
  if (!ceilings.empty()) {
    const bench::Spread ceiling = bench::Summarize(ceilings);
    std::printf("median ceiling on %d CPUs: %.2fx (%.2fx to %.2fx)\n", cpus, ceiling.median,
                ceiling.low, ceiling.high);
  }
}

}  // namespace

namespace {

// One build's runs, round by round.
struct BuildRuns {
  std::string name;
  std::string cli;
  std::vector<double> one_times;
  std::vector<double> many_times;
  std::vector<double> ratios;
  std::vector<double> cpu_ratios;  // the one-CPU run's CPU time against the wall time on C
};

void PrintRound(int round, const std::string& load, const std::string& name, const CliRun& one,
                const CliRun& all, bool same) {
  std::printf(
      "%6d %12s %6s | %8.2f s %8.2f s %6.0f%% | %8.2f s %8.2f s %7.2f %6.0f%% | %6.2fx %8.2fx  "
      "%s (%llu bytes)\n",
      round, load.c_str(), name.c_str(), one.seconds, one.cpu_seconds, 100 * one.others,
      all.seconds, all.cpu_seconds, all.cpu_seconds / all.seconds, 100 * all.others,
      one.seconds / all.seconds, one.cpu_seconds / all.seconds, same ? "identical" : "DIFFERENT",
      static_cast<unsigned long long>(all.bytes));
}

void PrintMedians(const BuildRuns& build, int cpus) {
  const bench::Spread one = bench::Summarize(build.one_times);
  const bench::Spread all = bench::Summarize(build.many_times);
  const bench::Spread ratio = bench::Summarize(build.ratios);
  const bench::Spread cpu_ratio = bench::Summarize(build.cpu_ratios);
  std::printf(
      "median, %s: 1 CPU %s, %d CPUs %s, ratio %.2fx (rounds from %.2fx to %.2fx); the one-CPU "
      "run's CPU time against the wall time on %d: %.2fx (%.2fx to %.2fx); load now %s\n",
      build.name.c_str(), bench::Format(one).c_str(), cpus, bench::Format(all).c_str(),
      ratio.median, ratio.low, ratio.high, cpus, cpu_ratio.median, cpu_ratio.low, cpu_ratio.high,
      bench::LoadAverage().c_str());
}

}  // namespace

int Scaling(int argc, char** argv) {
  int rounds = 5;
  int cpus = 8;
  std::string word = "aabbccddeeff";
  int first = 0;
  std::string one_cpu;
  std::string ceiling_word = "aabbccddeef";
  std::vector<BuildRuns> builds{{"this", KV_VESMORA_CLI, {}, {}, {}, {}}};
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--one" && i + 1 < argc) {
      one_cpu = argv[++i];
    } else if (argument == "--ceiling" && i + 1 < argc) {
      ceiling_word = argv[++i];
    } else if (argument == "--first" && i + 1 < argc) {
      first = std::max(0, std::atoi(argv[++i]));
    } else if (argument == "--cpus" && i + 1 < argc) {
      cpus = std::max(2, std::atoi(argv[++i]));
    } else if (argument == "--no-ceiling") {
      ceiling_word.clear();
    } else if (argument == "--against" && i + 1 < argc) {
      builds.push_back({"other", argv[++i], {}, {}, {}, {}});
    } else if (argument[0] != '-') {
      word = argument;
    }
  }
  if (one_cpu.empty()) one_cpu = std::to_string(first);
  const int last = first + cpus - 1;
  const std::string many = std::to_string(first) + "-" + std::to_string(last);
  const int one_index = std::atoi(one_cpu.c_str());
  bench::PrintHeader("vesmora-cli " + word + " on one CPU and on " + std::to_string(cpus) +
                         " (taskset -c " + one_cpu + " and -c " + many + "), interleaved",
                     "as many as taskset leaves it");
  std::printf("machine: %u CPUs online, %u usable here\n",
              static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)), platform::UsableCpus());
  if (builds.size() > 1) std::printf("other: %s\n", builds[1].cli.c_str());
  std::printf("%6s %12s %6s | %10s %10s %7s | %10s %10s %7s %7s | %7s %9s  %s\n", "round",
              "load 1m 5m", "build", "1 CPU", "cpu time", "others",
              std::to_string(cpus).append(" CPUs").c_str(), "cpu time", "got", "others", "ratio",
              "cpu ratio", "output");
  bool all_ok = true;
  std::uint64_t all_bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    const std::string load = bench::LoadAverage();
    // Each build's two runs; every round starts with another of the runs, so that none
    // always comes first (or always right after another).
    const std::size_t runs = 2 * builds.size();
    std::vector<CliRun> done(runs);
    for (std::size_t k = 0; k < runs; ++k) {
      const std::size_t at = (k + static_cast<std::size_t>(r)) % runs;
      const std::string& cli = builds[at / 2].cli;
      done[at] = at % 2 == 0 ? RunCli(cli, one_cpu, word, one_index, one_index)
                             : RunCli(cli, many, word, first, last);
    }
    for (std::size_t b = 0; b < builds.size(); ++b) {
      const CliRun& one = done[2 * b];
      const CliRun& all = done[2 * b + 1];
      const bool same = one.ok && all.ok && one.hash == done[0].hash && all.hash == done[0].hash &&
                        one.bytes == done[0].bytes && all.bytes == done[0].bytes;
      all_bytes = all.bytes;
      all_ok = all_ok && same;
      builds[b].one_times.push_back(one.seconds);
      builds[b].many_times.push_back(all.seconds);
      builds[b].ratios.push_back(one.seconds / all.seconds);
      // A one-thread run's CPU time is what it would take alone on its CPU: where others
      // share CPU 0 its wall time grows, and this ratio does not.
      builds[b].cpu_ratios.push_back(one.cpu_seconds / all.seconds);
      PrintRound(r + 1, load, builds[b].name, one, all, same);
    }
    std::fflush(stdout);
  }
  for (const BuildRuns& build : builds) PrintMedians(build, cpus);
  if (builds.size() > 1) {
    // Round by round, so that the machine's minute falls on both alike.
    std::vector<double> one_against;
    std::vector<double> many_against;
    for (std::size_t r = 0; r < builds[0].one_times.size(); ++r) {
      one_against.push_back(builds[0].one_times[r] / builds[1].one_times[r]);
      many_against.push_back(builds[0].many_times[r] / builds[1].many_times[r]);
    }
    const bench::Spread alone = bench::Summarize(one_against);
    const bench::Spread together = bench::Summarize(many_against);
    std::printf(
        "this build's time over the other's, round by round: 1 CPU %.3f (%.3f to %.3f), %d "
        "CPUs %.3f (%.3f to %.3f)\n",
        alone.median, alone.low, alone.high, cpus, together.median, together.low, together.high);
  }
  const bench::Spread one = bench::Summarize(builds[0].one_times);
  std::vector<double> floors;
  std::vector<double> fresh_floors;
  for (int r = 0; r < 5; ++r) {
    const double floor = scaling::PipeFloor(all_bytes);
    if (floor > 0) floors.push_back(floor);
    const double fresh = scaling::FreshPagesFloor(all_bytes, static_cast<unsigned>(first),
                                                  static_cast<unsigned>(cpus));
    if (fresh > 0) fresh_floors.push_back(fresh);
  }
  if (!floors.empty()) {
    const bench::Spread floor = bench::Summarize(floors);
    std::printf(
        "\nthe pipe's floor: the same reader takes %llu bytes from a program that only hands it "
        "one megabyte again and again by reference in %s (%.1f to %.1f ms), load now %s: no "
        "output of that size is read faster, so the ratio is at most %.2fx\n",
        static_cast<unsigned long long>(all_bytes), bench::Format(floor).c_str(), 1e3 * floor.low,
        1e3 * floor.high, bench::LoadAverage().c_str(), one.median / floor.median);
  }
  if (!fresh_floors.empty()) {
    const bench::Spread fresh = bench::Summarize(fresh_floors);
    std::printf(
        "from fresh pages: %s (%.1f to %.1f ms) where %d threads on CPUs %d to %d fill 2 MiB "
        "rooms of fresh large pages and hand them in, in order, as vesmora-cli does: the ratio "
        "is at most %.2fx where making the text costs nothing\n",
        bench::Format(fresh).c_str(), 1e3 * fresh.low, 1e3 * fresh.high, cpus, first, last,
        one.median / fresh.median);
  }
  if (!ceiling_word.empty()) Ceiling(first, cpus, ceiling_word);
  return all_ok ? 0 : 1;
}
