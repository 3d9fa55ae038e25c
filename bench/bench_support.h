#pragma once
// What every benchmark shares: a header line that says what machine the figures come
// from, runs in a child process of their own (so that a run's peak memory is its own and
// no run inherits another's heap), and several samples of each measurement, reported as
// their median and spread.
//
// A benchmark prints PrintHeader first, takes SamplesFromArguments (--samples N, at
// least 1), and measures each way either in the child (Measure) or as one child per
// sample (InChild in a loop, then Summarize).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/threads.h"

namespace bench {

/// The processor's model name as the system reports it.
inline std::string ProcessorModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown processor";
}

/// The vector instruction sets that decide our kernels' speed, as "AVX2 yes, AVX-512 no".
inline std::string VectorFeatures() {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return std::string("AVX2 ") + (avx2 ? "yes" : "no") + ", AVX-512 (F, BW) " +
         (avx512 ? "yes" : "no");
}

/// Prints what is measured and the machine: processor, vector features, the CPUs this
/// process may use and the threads the measured ways use (`threads`, in words).
inline void PrintHeader(const std::string& what, const std::string& threads) {
  std::printf("%s\n", what.c_str());
  std::printf("processor: %s; %s; %u CPUs usable; threads: %s\n", ProcessorModel().c_str(),
              VectorFeatures().c_str(), platform::UsableCpus(), threads.c_str());
  std::fflush(stdout);
}

/// The system's load average over the last one and five minutes, as "31.72 35.56": on a
/// shared machine it says how much of the CPUs a run could have had.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  std::string five;
  in >> one >> five;
  return one + " " + five;
}

/// The number of samples: N from "--samples N" among the arguments, else `fallback`.
inline int SamplesFromArguments(int argc, char** argv, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--samples") == 0) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

/// Whether `flag` (such as "--quick") is among the arguments.
inline bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

/// Several samples of one measurement (seconds, or anything else): their median and the
/// lowest and highest. Trivially copyable, so a child can send it back.
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
  int samples = 0;

  /// Half the range between lowest and highest, as a share of the median.
  double Relative() const { return median > 0 ? (high - low) / (2 * median) : 0; }
};

inline Spread Summarize(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  spread.low = values.front();
  spread.high = values.back();
  spread.samples = static_cast<int>(n);
  return spread;
}

/// Seconds taken by one call of `once`.
template <class Once>
double Seconds(Once&& once) {
  const auto start = std::chrono::steady_clock::now();
  once();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Times `samples` samples of `once`, one after another in this process. A sample is
/// one call, or for a call shorter than `least_seconds` the mean of as many calls as
/// fill that time, so that a short way is not measured by the clock's resolution and a
/// single interruption. MeasureEach runs `before` ahead of every call, outside the time
/// (to free what the last call left, so that peak memory is that of one call).
template <class Before, class Once>
Spread MeasureEach(int samples, Before&& before, Once&& once, double least_seconds = 0) {
  std::vector<double> seconds;
  for (int i = 0; i < samples; ++i) {
    double spent = 0;
    int calls = 0;
    do {
      before();
      spent += Seconds(once);
      ++calls;
    } while (spent < least_seconds);
    seconds.push_back(spent / calls);
  }
  return Summarize(std::move(seconds));
}

template <class Once>
Spread Measure(int samples, Once&& once, double least_seconds = 0) {
  const auto nothing = [] {};
  return MeasureEach(samples, nothing, once, least_seconds);
}

/// A time with its unit, from microseconds to days.
inline std::string FormatSeconds(double s) {
  char text[32];
  if (s < 1e-3) {
    std::snprintf(text, sizeof text, "%.1f us", s * 1e6);
  } else if (s < 1) {
    std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%.2f s", s);
  } else if (s < 86400 * 3) {
    std::snprintf(text, sizeof text, "%.1f h", s / 3600);
  } else {
    std::snprintf(text, sizeof text, "%.0f days", s / 86400);
  }
  return text;
}

/// The median time with its spread, such as "1.98 s ±3%".
inline std::string Format(const Spread& seconds) {
  std::string out = FormatSeconds(seconds.median);
  if (seconds.samples > 1) {
    char text[16];
    std::snprintf(text, sizeof text, " ±%.0f%%", seconds.Relative() * 100);
    out += text;
  }
  return out;
}

/// What a child run sent back, and the child's peak resident memory.
template <class Result>
struct ChildRun {
  Result result{};
  double peak_mib = 0;
  bool ok = false;  // the child ran to its end and sent its result
};

/// Runs `body` (returning a trivially copyable Result) in a child process and returns
/// what it sent. The child ends with _exit, so nothing of the parent's is torn down twice.
template <class Body>
auto InChild(Body&& body) -> ChildRun<decltype(body())> {
  using Result = decltype(body());
  static_assert(std::is_trivially_copyable_v<Result>, "a child sends its result as bytes");
  static_assert(sizeof(Result) <= PIPE_BUF, "one write of the result must arrive whole");
  ChildRun<Result> run;
  int channel[2];
  if (pipe(channel) != 0) return run;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const Result result = body();
    const bool sent = write(channel[1], &result, sizeof result) == sizeof result;
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  if (child < 0) {
    close(channel[0]);
    return run;
  }
  const bool got = read(channel[0], &run.result, sizeof run.result) == sizeof run.result;
  close(channel[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// A hash of a stream of bytes that keeps up with a program writing on eight CPUs: four
// independent multiply chains over 32-byte blocks, counted from the stream's start
// whatever sizes the reads come in.
class StreamHash {
 public:
  void Add(const unsigned char* data, std::size_t size) {
    bytes_ += size;
    if (held_ > 0) {
      const std::size_t take = std::min(sizeof block_ - held_, size);
      std::memcpy(block_ + held_, data, take);
      held_ += take, data += take, size -= take;
      if (held_ < sizeof block_) return;
      Block(block_);
      held_ = 0;
    }
    for (; size >= sizeof block_; data += sizeof block_, size -= sizeof block_) Block(data);
    std::memcpy(block_, data, size);
    held_ = size;
  }

  std::uint64_t Value() const {
    std::uint64_t h = bytes_;
    for (const std::uint64_t lane : lanes_) h = (h ^ lane) * kPrime;
    for (std::size_t i = 0; i < held_; ++i) h = (h ^ block_[i]) * kPrime;
    return h;
  }
  std::uint64_t Bytes() const { return bytes_; }

 private:
  static constexpr std::uint64_t kPrime = 1099511628211u;
  void Block(const unsigned char* data) {
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint64_t word;
      std::memcpy(&word, data + 8 * k, 8);
      lanes_[k] = (lanes_[k] ^ word) * kPrime;
    }
  }

  std::uint64_t lanes_[4] = {1469598103934665603u, 1, 2, 3};
  unsigned char block_[32] = {};
  std::size_t held_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace bench
