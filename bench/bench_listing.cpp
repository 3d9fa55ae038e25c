// "create" side by side: ours (ListSubsequences: the enumeration, the string list's sort
// on the usable cores with one sort key for each distinct line, the distinct count)
// against the previous way, kept here as the baseline: the same enumeration into a list
// with 64-bit offsets, a sort key for every line, sixteen-byte records, one thread.
//
// Every sample runs in a child process of its own, so that its memory is its own; each
// reports its time, its peak resident memory above what the process held before the
// command, the distinct total and a hash of the sorted list, and the two ways must
// agree. Times are the median of the samples, with the fastest and slowest beside it.
//
// Usage: bench_listing [--cpus N] [--samples N] [--from N] [--to N]
//   --cpus N     ours on the first N usable CPUs only (default: all usable)
//   --samples N  samples of each way and word (default 3)
//   --from/--to  word lengths, 20 to 24 by default; 25 letters need about 2.3 GiB

#include <sched.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kalvor/subsequence_listing.h"
#include "platform/code_page.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace {

constexpr const char* kLocale = "root";

struct Sample {
  double seconds = 0;
  double peak_bytes = 0;  // above the process's memory before the command
  std::int64_t total = 0;
  std::uint64_t hash = 0;
  unsigned threads = 0;
};

std::size_t ReadStatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t key_length = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, key_length, key) == 0) return std::stoul(line.substr(key_length + 1));
  }
  return 0;
}

std::uint64_t Fnv(std::uint64_t hash, std::string_view bytes) {
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return (hash ^ 0xFF) * 1099511628211u;  // line end
}

// ---- The previous way ------------------------------------------------------------

struct OldList {
  std::string bytes;
  std::vector<std::size_t> offsets{0};
  std::size_t Count() const { return offsets.size() - 1; }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(bytes).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
  void Add(std::string_view s) {
    bytes.append(s);
    offsets.push_back(bytes.size());
  }
};

struct OldRecord {
  std::uint64_t prefix;
  std::size_t index;
};

std::uint64_t OldPrefix(const std::uint8_t* key, std::size_t length) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) prefix = (prefix << 8) | (i < length ? key[i] : 0u);
  return prefix;
}

struct OldKeys {
  std::vector<std::uint8_t> keys;
  std::vector<std::size_t> offsets;
  const std::uint8_t* Key(std::size_t i) const { return keys.data() + offsets[i]; }
  std::size_t Length(std::size_t i) const { return offsets[i + 1] - offsets[i]; }
};

void OldSortByKeys(OldRecord* begin, OldRecord* end, std::size_t depth, const OldKeys& keys,
                   const OldList& list) {
  std::sort(begin, end, [](const OldRecord& a, const OldRecord& b) { return a.prefix < b.prefix; });
  for (OldRecord* run = begin; run != end;) {
    OldRecord* run_end = run + 1;
    while (run_end != end && run_end->prefix == run->prefix) ++run_end;
    if (run_end - run > 1) {
      if ((run->prefix & 0xFF) == 0) {
        const std::string_view first = list[run->index];
        const bool copies = std::all_of(run + 1, run_end,
                                        [&](const OldRecord& r) { return list[r.index] == first; });
        if (!copies) {
          std::sort(run, run_end, [&](const OldRecord& a, const OldRecord& b) {
            return list[a.index] < list[b.index];
          });
        }
      } else {
        const std::size_t next = depth + 8;
        for (OldRecord* r = run; r != run_end; ++r) {
          r->prefix = OldPrefix(keys.Key(r->index) + next, keys.Length(r->index) - next);
        }
        OldSortByKeys(run, run_end, next, keys, list);
      }
    }
    run = run_end;
  }
}

void OldSort(OldList& list) {
  const std::size_t n = list.Count();
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(kLocale, &status);
  ucol_setStrength(collator, UCOL_SECONDARY);
  std::vector<OldRecord> records(n);
  {
    OldKeys keys;
    keys.keys.reserve(list.bytes.size() * 2 + n * 3);
    keys.offsets.resize(n + 1);
    std::u16string text;
    std::uint8_t key[512];
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view entry = list[i];
      text.resize(entry.size());
      for (std::size_t c = 0; c < entry.size(); ++c) {
        text[c] =
            static_cast<char16_t>(platform::Cp1252ToUnicode(static_cast<unsigned char>(entry[c])));
      }
      const auto length = static_cast<std::size_t>(
          ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.data()),
                          static_cast<int32_t>(text.size()), key, sizeof key));
      keys.offsets[i] = keys.keys.size();
      keys.keys.insert(keys.keys.end(), key, key + length);
      keys.offsets[i + 1] = keys.keys.size();
      records[i] = {OldPrefix(keys.Key(i), keys.Length(i)), i};
    }
    OldSortByKeys(records.data(), records.data() + n, 0, keys, list);
  }
  ucol_close(collator);
  OldList sorted;
  sorted.bytes.reserve(list.bytes.size());
  sorted.offsets.reserve(n + 1);
  for (const OldRecord& record : records) sorted.Add(list[record.index]);
  list = std::move(sorted);
}

Sample Previous(const std::string& word) {
  Sample sample;
  const std::size_t n = word.size();
  OldList list;
  list.bytes.reserve(n << (n - 1));
  list.offsets.reserve((std::size_t{1} << n) + 1);
  char buffer[32];
  for (std::uint32_t k = 0; k < (std::uint32_t{1} << n); ++k) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if ((k >> i) & 1u) buffer[j++] = word[i];
    }
    list.Add(std::string_view(buffer, j));
  }
  OldSort(list);
  sample.total = 1;
  for (std::size_t a = 1; a < list.Count(); ++a) sample.total += list[a] != list[a - 1];
  for (std::size_t i = 0; i < list.Count(); ++i) sample.hash = Fnv(sample.hash, list[i]);
  sample.threads = 1;
  return sample;
}

// ---- Ours --------------------------------------------------------------------------

// Keeps the calling process to the first `cpus` CPUs it may use.
void LimitCpus(unsigned cpus) {
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < static_cast<int>(cpus); ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen), ++taken;
  }
  sched_setaffinity(0, sizeof chosen, &chosen);
}

unsigned g_cpus = 0;  // 0: all usable

Sample Ours(const std::string& word) {
  if (g_cpus != 0) LimitCpus(g_cpus);
  Sample sample;
  const TSubsequenceListing listing = ListSubsequences(word, platform::AvailableMemory(), kLocale);
  sample.total = listing.total;
  for (std::size_t i = 0; i < listing.list.Count(); ++i) {
    sample.hash = Fnv(sample.hash, listing.list[i]);
  }
  sample.threads = platform::UsableCpus();
  return sample;
}

// One sample of `body` in a child process of its own: its time, and its peak memory
// above what the child held before the command.
Sample InChild(Sample (*body)(const std::string&), const std::string& word) {
  const bench::ChildRun<Sample> run = bench::InChild([&] {
    const std::size_t base_kib = ReadStatusKiB("VmRSS:");
    Sample sample;
    // The hash is part of neither way's work, but small beside it; both pay it.
    const double seconds = bench::Seconds([&] { sample = body(word); });
    sample.seconds = seconds;
    const std::size_t peak_kib = ReadStatusKiB("VmHWM:");
    sample.peak_bytes = static_cast<double>(peak_kib - std::min(peak_kib, base_kib)) * 1024.0;
    return sample;
  });
  if (!run.ok) {
    std::fprintf(stderr, "bench_listing: a run failed\n");
    std::exit(1);
  }
  return run.result;
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = bench::SamplesFromArguments(argc, argv, 3);
  std::size_t from = 20;
  std::size_t to = 24;
  for (int a = 1; a + 1 < argc; ++a) {
    if (std::strcmp(argv[a], "--cpus") == 0) g_cpus = static_cast<unsigned>(std::atoi(argv[a + 1]));
    if (std::strcmp(argv[a], "--from") == 0) from = std::strtoul(argv[a + 1], nullptr, 10);
    if (std::strcmp(argv[a], "--to") == 0) to = std::strtoul(argv[a + 1], nullptr, 10);
  }
  const unsigned usable = platform::UsableCpus();
  const unsigned ours_threads = g_cpus == 0 ? usable : std::min(g_cpus, usable);
  bench::PrintHeader(
      "\"create\": ours (string list sorted on the usable cores, one key per distinct line)\n"
      "against the previous way (a key for every line, one thread); locale root.\n"
      "Times: median of the samples (fastest-slowest); memory: the largest peak above the\n"
      "process before the command, and per line beyond the lines' own bytes.",
      "ours " + std::to_string(ours_threads) + ", the previous way 1");
  std::printf("\n");
  std::printf("%-26s %20s %20s %7s %9s %9s %8s %8s %9s\n", "word", "ours s", "previous s", "ratio",
              "ours MB", "prev MB", "ours B/l", "prev B/l", "check MB");
  bool agree = true;
  const std::string distinct = "abcdefghijklmnopqrstuvwxyzABCDEF";
  for (std::size_t n = from; n <= to; ++n) {
    for (int repeats = 0; repeats < 2; ++repeats) {
      std::string word;
      for (std::size_t i = 0; i < n; ++i) word += repeats ? "abc"[i % 3] : distinct[i];
      std::vector<Sample> ours;
      std::vector<Sample> previous;
      for (int s = 0; s < samples; ++s) {
        ours.push_back(InChild(Ours, word));
        previous.push_back(InChild(Previous, word));
      }
      for (const Sample& sample : ours) {
        agree = agree && sample.total == previous[0].total && sample.hash == previous[0].hash;
      }
      std::vector<double> ours_seconds;
      std::vector<double> previous_seconds;
      double ours_peak = 0;
      double previous_peak = 0;
      for (const Sample& sample : ours) {
        ours_seconds.push_back(sample.seconds);
        ours_peak = std::max(ours_peak, sample.peak_bytes);
      }
      for (const Sample& sample : previous) {
        previous_seconds.push_back(sample.seconds);
        previous_peak = std::max(previous_peak, sample.peak_bytes);
      }
      const bench::Spread o = bench::Summarize(ours_seconds);
      const bench::Spread p = bench::Summarize(previous_seconds);
      const double lines = static_cast<double>(std::size_t{1} << n);
      const double own = static_cast<double>(n << (n - 1));
      char ours_text[40];
      char previous_text[40];
      std::snprintf(ours_text, sizeof ours_text, "%.2f (%.2f-%.2f)", o.median, o.low, o.high);
      std::snprintf(previous_text, sizeof previous_text, "%.2f (%.2f-%.2f)", p.median, p.low,
                    p.high);
      const std::string label =
          std::to_string(n) + (repeats ? " letters, abc repeated" : " distinct letters");
      std::printf("%-26s %20s %20s %6.2fx %9.0f %9.0f %8.1f %8.1f %9.0f\n", label.c_str(),
                  ours_text, previous_text, p.median / o.median, ours_peak / 1e6,
                  previous_peak / 1e6, (ours_peak - own) / lines, (previous_peak - own) / lines,
                  static_cast<double>(ListingMemory(n)) / 1e6);
      std::fflush(stdout);
    }
  }
  std::printf("\n%s\n", agree ? "outputs identical (distinct totals and sorted lists)"
                              : "MISMATCH between the two ways");
  return agree ? 0 : 1;
}
