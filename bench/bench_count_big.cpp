// The exact count side by side: ours on one and on all cores, ours on one core with the
// portable kernel (the only one other architectures get; built, like everything here, for
// plain x86-64 with SSE2), the plain loop that copies R and runs BigSub and BigAdd over
// all limbs every step, and a straightforward GMP count.
// Every run happens in a child process, so that its peak memory and its CPUs are its own;
// the decimal texts of all runs of a word must agree.
//
// Usage: bench_count_big [--quick | --scaling [--big] | --load COUNTS | --ends] [--samples N]
//                        [--baseline-cli PATH]
//   (default)       10^5 to 10^6 letters against GMP and the plain loop
//   --quick         10^5 letters only
//   --scaling       10^6 letters over 30 and 255 on 1, 2, 4, 8 and all CPUs (the child is
//                   bound to that many), in rounds of one run on each, beside GMP and
//                   eight one-thread counts at once, with the CPU time the hypervisor took
//                   meanwhile; --big adds 10^7 letters, where GMP is not run (about 20
//                   minutes) but scaled by n² from 10^6
//   --unbound       with --scaling: N threads anywhere instead of N CPUs (on a shared,
//                   busy machine a count bound to N CPUs shares them with the others)
//   --load COUNTS   that many counts of one 10^6-letter word at once, each in its own
//                   process, on one thread each and on as many as a count takes; run it
//                   under `taskset -c 0,1` for an overloaded machine
//   --ends          from both ends against from the front only, 2·10^4 to 2·10^6 letters
//                   over 9 to 255, on 1 thread and on as many as pay, in this process
//   --samples N     runs of each way, 3 unless given (1 at 10^7)
//   --baseline-cli  a kalvor-cli of an earlier build: its count-file of the same words
//                   over 30 letters is timed beside ours
// The runs on several CPUs (--scaling, --load) are in bench_count_big_scaling.cpp.

#include <gmp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_count_big.h"
#include "bench/bench_support.h"
#include "bench/count_bench.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "platform/threads.h"

namespace count_big {

std::string OursCount(const std::string& word, int threads, TCountKernel kernel) {
  return BigToStr(CountSubsequencesBig(word, {}, {threads, kernel, TCountMethod::kLetterByLetter}));
}

int samples = 3;
bool agree = true;
bool unbound = false;

Run Measure(const std::function<std::string()>& count, int runs, unsigned cpus) {
  return bench::MeasureCount(runs, count, cpus);
}

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

std::string BaselineCount(const char* cli, const std::string& word) {
  char name[] = "/tmp/bench_count_big_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0 || write(fd, word.data(), word.size()) != static_cast<ssize_t>(word.size())) {
    Fail("cannot write the word file for the baseline");
  }
  close(fd);
  // The path of a build folder and a name of our own need no quoting.
  FILE* out = popen((std::string(cli) + " count-file " + name).c_str(), "r");
  std::string text;
  char buffer[65536];
  for (std::size_t got; out != nullptr && (got = fread(buffer, 1, sizeof buffer, out)) > 0;) {
    text.append(buffer, got);
  }
  const int status = out == nullptr ? -1 : pclose(out);
  unlink(name);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the baseline failed";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void Check(const char* what, const Run& ours, const Run& other) {
  if (ours.digest != other.digest || ours.digits != other.digits) {
    std::printf("  MISMATCH: %s differs from ours\n", what);
    agree = false;
  }
}

}  // namespace count_big

namespace {

using namespace count_big;

// The loop as first described: copy R, subtract Last[c], keep the copy, add it.
std::string PlainLoopCount(const std::string& word) {
  const std::size_t m = BigCountWidth(word.size());
  BigNumber r(m), t(m);
  r[m - 1] = 1;
  std::vector<BigNumber> last(256);
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    t = r;
    if (!last[c].empty()) {
      BigSub(r, last[c]);
    } else {
      last[c].assign(m, 0);
    }
    last[c] = t;
    BigAdd(r, t);
  }
  return BigToStr(r);
}

void Row(const char* name, const Run& run, double ours_seconds, bool estimated = false) {
  char peak[32] = "      —    ";
  if (!estimated) std::snprintf(peak, sizeof peak, "%7.1f MiB", run.peak_mib);
  std::printf("  %-34s %14s%s  %s  ours is %6.1f× faster\n", name,
              bench::Format(run.seconds).c_str(), estimated ? " (estimated)" : "            ", peak,
              run.seconds.median / ours_seconds);
}

// Times one word; the plain loop is measured when `plain` is set, otherwise scaled from
// `plain_measured` (at `plain_measured_n` letters) if given. Returns the plain loop's run.
Run Case(std::size_t n, int letters, bool plain, const Run* plain_measured = nullptr,
         std::size_t plain_measured_n = 0) {
  const std::string word =
      bench::RandomWord(n, letters, 1234567 + n + static_cast<std::size_t>(letters));
  std::printf("\n%zu letters over %d different bytes\n", n, letters);
  const Run one = Measure([&] { return OursCount(word, 1); });
  const Run several = Measure([&] { return OursCount(word, 0); });
  const Run gmp = Measure([&] { return bench::ReferenceCount(word); });
  const Run portable = Measure([&] { return OursCount(word, 1, TCountKernel::kPortable); });
  Check("ours on all cores", one, several);
  Check("GMP", one, gmp);
  Check("the portable kernel", one, portable);
  std::printf("  result: %zu decimal digits; working memory of ours %.1f MiB\n", one.digits,
              static_cast<double>(CountSubsequencesBigMemory(
                  word, {0, TCountKernel::kAuto, TCountMethod::kLetterByLetter})) /
                  (1024.0 * 1024.0));
  std::printf("  %-34s %14s              %7.1f MiB\n", "ours, 1 core",
              bench::Format(one.seconds).c_str(), one.peak_mib);
  const std::string all =
      "ours, " + std::to_string(exact_count::LetterByLetterThreads(n, 0, platform::UsableCpus())) +
      " threads";
  std::printf("  %-34s %14s              %7.1f MiB  %.2f× the speed of 1 core\n", all.c_str(),
              bench::Format(several.seconds).c_str(), several.peak_mib,
              one.seconds.median / several.seconds.median);
  std::printf("  %-34s %14s              %7.1f MiB  %.2f× GMP's time\n",
              "ours, portable kernel, 1 core", bench::Format(portable.seconds).c_str(),
              portable.peak_mib, portable.seconds.median / gmp.seconds.median);
  Row("GMP vs ours on 1 core", gmp, one.seconds.median);
  Row("GMP vs ours on all threads", gmp, several.seconds.median);
  Run loop;
  if (plain) {
    loop = Measure([&] { return PlainLoopCount(word); });
    Check("the plain loop", one, loop);
    Row("plain loop vs ours on 1 core", loop, one.seconds.median);
    Row("plain loop vs ours on all threads", loop, several.seconds.median);
  } else if (plain_measured != nullptr) {
    // The plain loop is n² work: scaled from the largest size it was measured at.
    loop = *plain_measured;
    const double scale = static_cast<double>(n) / static_cast<double>(plain_measured_n);
    for (double* s : {&loop.seconds.median, &loop.seconds.low, &loop.seconds.high}) {
      *s *= scale * scale;
    }
    std::printf("  (plain loop scaled by (n / %zu)² from its measured time)\n", plain_measured_n);
    Row("plain loop vs ours on 1 core", loop, one.seconds.median, true);
    Row("plain loop vs ours on all threads", loop, several.seconds.median, true);
  }
  return loop;
}

// From both ends against from the front only, in this process, samples taken in turn:
// where the first pays for its join (the length from which the count takes it).
void Ends() {
  std::printf(
      "\nFrom both ends against from the front only (in this process, %d samples each in "
      "turn, median)\n%9s %9s %8s %12s %12s %8s\n",
      samples, "letters", "length", "threads", "front only", "both ends", "ratio");
  for (int letters : {9, 16, 30, 64, 128, 255}) {
    for (std::size_t n : {20000, 50000, 100000, 200000, 500000, 1000000, 2000000}) {
      const std::string word =
          bench::RandomWord(n, letters, 4711 + n + static_cast<std::size_t>(letters));
      for (int threads : {1, 0}) {
        const auto count = [&](TCountMethod method) {
          return BigToStr(CountSubsequencesBig(word, {}, {threads, TCountKernel::kAuto, method}));
        };
        if (count(TCountMethod::kLetterByLetterFromFront) !=
            count(TCountMethod::kLetterByLetterFromBothEnds)) {
          std::printf("  MISMATCH at %zu letters over %d\n", n, letters);
          agree = false;
        }
        std::vector<double> front, both;
        for (int sample = 0; sample < samples; ++sample) {
          front.push_back(bench::Measure(
                              1, [&] { count(TCountMethod::kLetterByLetterFromFront); }, 0.05)
                              .median);
          both.push_back(bench::Measure(
                             1, [&] { count(TCountMethod::kLetterByLetterFromBothEnds); }, 0.05)
                             .median);
        }
        const double f = bench::Summarize(front).median, b = bench::Summarize(both).median;
        std::printf("%9d %9zu %8zu %12s %12s %7.2f×\n", letters, n,
                    exact_count::LetterByLetterThreads(n, threads, platform::UsableCpus()),
                    bench::FormatSeconds(f).c_str(), bench::FormatSeconds(b).c_str(), f / b);
        std::fflush(stdout);
      }
    }
  }
}

const char* Option(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = bench::HasFlag(argc, argv, "--quick");
  const bool scaling = bench::HasFlag(argc, argv, "--scaling");
  unbound = bench::HasFlag(argc, argv, "--unbound");
  const char* load = Option(argc, argv, "--load");
  const char* baseline_cli = Option(argc, argv, "--baseline-cli");
  samples = bench::SamplesFromArguments(argc, argv, 3);
  bench::PrintHeader(
      std::string("Exact count: ours against the plain BigAdd/BigSub loop and GMP ") + gmp_version,
      "ours 1 to " +
          std::to_string(exact_count::LetterByLetterThreads(10000000, 0, platform::UsableCpus())) +
          " (as many as pay), GMP and the plain loop 1");
  std::printf(
      "Each run in its own process; times are the median ±half the range; peak = the largest "
      "resident set of those processes.\n");
  if (bench::HasFlag(argc, argv, "--ends")) {
    Ends();
  } else if (load != nullptr) {
    Load(std::max(1, std::atoi(load)), samples, baseline_cli);
  } else if (scaling) {
    const bench::Spread gmp30 = Scaling(1000000, 30, samples, baseline_cli);
    const bench::Spread gmp255 = Scaling(1000000, 255, samples, baseline_cli);
    if (bench::HasFlag(argc, argv, "--big")) {
      const int runs = bench::SamplesFromArguments(argc, argv, 1);
      Scaling(10000000, 30, runs, baseline_cli, &gmp30, 1000000);
      Scaling(10000000, 255, runs, baseline_cli, &gmp255, 1000000);
    }
  } else {
    Case(100000, 30, true);
    if (!quick) {
      // The plain loop would take minutes at 10^6; it is scaled from its time at 3·10^5.
      const Run plain = Case(300000, 30, true);
      Case(1000000, 30, false, &plain, 300000);
      Case(1000000, 2, false);
      Case(1000000, 255, false);
    }
  }
  std::printf("\n%s\n", agree ? "All results agree." : "RESULTS DISAGREE.");
  return agree ? 0 : 1;
}
