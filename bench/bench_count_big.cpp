// The exact count side by side: ours on one and two cores, ours on one core with the
// portable kernel (the only one other architectures get; built, like everything here, for
// plain x86-64 with SSE2), the plain loop that copies R and runs BigSub and BigAdd over
// all limbs every step, and a straightforward GMP count.
// Every run happens in a child process, so that its peak memory is its own; the decimal
// texts of all runs of a word must agree.
//
// Usage: bench_count_big [--quick] [--samples N]   (--quick: 10^5 letters only; N runs
// of each way, 3 unless given)

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/count_bench.h"
#include "kalvor/big_number.h"
#include "kalvor/count_subsequences_big.h"

namespace {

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

// Letter by letter: the product tree, which the count takes for long words over few
// letters, has its own benchmark.
std::string OursCount(const std::string& word, int threads,
                      TCountKernel kernel = TCountKernel::kAuto) {
  return BigToStr(CountSubsequencesBig(word, {}, threads, kernel, TCountMethod::kStreaming));
}

using Run = bench::CountRun;

int samples = 3;

Run Measure(const std::function<std::string()>& count) {
  return bench::MeasureCount(samples, count);
}

bool agree = true;

void Check(const char* what, const Run& ours, const Run& other) {
  if (ours.digest != other.digest || ours.digits != other.digits) {
    std::printf("  MISMATCH: %s differs from ours\n", what);
    agree = false;
  }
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
  const Run two = Measure([&] { return OursCount(word, 2); });
  const Run gmp = Measure([&] { return bench::GmpCount(word); });
  const Run portable = Measure([&] { return OursCount(word, 1, TCountKernel::kPortable); });
  Check("ours on 2 cores", one, two);
  Check("GMP", one, gmp);
  Check("the portable kernel", one, portable);
  std::printf("  result: %zu decimal digits; working memory of ours %.1f MiB\n", one.digits,
              static_cast<double>(CountSubsequencesBigMemory(word)) / (1024.0 * 1024.0));
  std::printf("  %-34s %14s              %7.1f MiB\n", "ours, 1 core",
              bench::Format(one.seconds).c_str(), one.peak_mib);
  std::printf("  %-34s %14s              %7.1f MiB  %.2f× the speed of 1 core\n", "ours, 2 cores",
              bench::Format(two.seconds).c_str(), two.peak_mib,
              one.seconds.median / two.seconds.median);
  std::printf("  %-34s %14s              %7.1f MiB  %.2f× GMP's time\n",
              "ours, portable kernel, 1 core", bench::Format(portable.seconds).c_str(),
              portable.peak_mib, portable.seconds.median / gmp.seconds.median);
  Row("GMP vs ours on 1 core", gmp, one.seconds.median);
  Row("GMP vs ours on 2 cores", gmp, two.seconds.median);
  Run loop;
  if (plain) {
    loop = Measure([&] { return PlainLoopCount(word); });
    Check("the plain loop", one, loop);
    Row("plain loop vs ours on 1 core", loop, one.seconds.median);
    Row("plain loop vs ours on 2 cores", loop, two.seconds.median);
  } else if (plain_measured != nullptr) {
    // The plain loop is n² work: scaled from the largest size it was measured at.
    loop = *plain_measured;
    const double scale = static_cast<double>(n) / static_cast<double>(plain_measured_n);
    for (double* s : {&loop.seconds.median, &loop.seconds.low, &loop.seconds.high}) {
      *s *= scale * scale;
    }
    std::printf("  (plain loop scaled by (n / %zu)² from its measured time)\n", plain_measured_n);
    Row("plain loop vs ours on 1 core", loop, one.seconds.median, true);
    Row("plain loop vs ours on 2 cores", loop, two.seconds.median, true);
  }
  return loop;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = bench::HasFlag(argc, argv, "--quick");
  samples = bench::SamplesFromArguments(argc, argv, 3);
  bench::PrintHeader(
      std::string("Exact count: ours against the plain BigAdd/BigSub loop and GMP ") + gmp_version,
      "ours 1 and 2, GMP and the plain loop 1");
  std::printf(
      "Each run in its own process, %d of each; times are the median ±half the range; peak = "
      "the largest resident set of those processes.\n",
      samples);
  Case(100000, 30, true);
  if (!quick) {
    // The plain loop would take minutes at 10^6; it is scaled from its time at 3·10^5.
    const Run plain = Case(300000, 30, true);
    Case(1000000, 30, false, &plain, 300000);
    Case(1000000, 2, false);
    Case(1000000, 255, false);
  }
  std::printf("\n%s\n", agree ? "All results agree." : "RESULTS DISAGREE.");
  return agree ? 0 : 1;
}
