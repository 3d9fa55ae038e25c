// The arrangement lister side by side: ours (only new prefixes, every arrangement that
// shares an already produced prefix skipped, walked on all usable cores in the locale's
// order where the word's letters allow it, as the plain letters of every word here do,
// and otherwise sorted by the string list's sort) against the straightforward way (all
// 1 + n * n! prefixes of all arrangements, one sort of them all, then dropping equal
// neighbours).
//
// Each run happens in a child process, so that its peak memory is its own. Where both
// ways run, their outputs must be identical (count and a hash over every entry in
// order). Where the straightforward way cannot finish (billions of entries), its time
// and memory are estimated from the largest run it finished, scaled by its entry count
// (and by log n for the sort), and ours is checked on its own: the count equals the
// closed form, every entry is a distinct word of the letters, and sorting the output
// again changes nothing — together that is exactly the output the straightforward
// way would give.
//
// its walk: the walk alone, split across the usable CPUs.
//
// Usage: bench_arrangements [--quick] [--samples N]   (--quick: no straightforward run at
// 10 letters; N runs of each way, 3 unless given)
//        bench_arrangements --scaling ...   (vesmora-cli on one CPU and on several:
// arrangement_scaling.cpp)

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/arrangement_scaling.h"
#include "bench/bench_support.h"
#include "perm/perm.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "vesmora/arrangements.h"

namespace {

struct Result {
  bench::Spread seconds;  // over the repetitions
  double peak_mb = 0;     // the child's peak resident memory
  std::uint64_t count = 0;
  std::uint64_t hash = 0;
  bool checked = false;  // ours only: the output passed the check on its own
  bool ok = false;
};

// The straightforward way: every prefix of every arrangement, sort, equal neighbours
// dropped. It gets the same room reserved that ours gets, so only the work differs.
platform::TStringList Straightforward(const std::string& word) {
  const std::size_t n = word.size();
  std::uint64_t arrangements = 1;
  for (std::size_t k = 2; k <= n; ++k) arrangements *= k;
  platform::TStringList all;
  all.Reserve(1 + n * arrangements, arrangements * n * (n + 1) / 2);
  all.Add("");
  TPermutation p(n);
  std::iota(p.begin(), p.end(), std::uint32_t{1});
  std::string prefix;
  do {
    prefix.clear();
    for (std::size_t i = 0; i < n; ++i) {
      prefix.push_back(word[p[i] - 1]);
      all.Add(prefix);
    }
  } while (NextPermutation(p));
  all.Sort("root");
  platform::TStringList distinct;
  distinct.Add(all[0]);
  for (std::size_t a = 1; a < all.Count(); ++a) {
    if (all[a] != all[a - 1]) distinct.Add(all[a]);
  }
  return distinct;
}

std::uint64_t Hash(const platform::TStringList& list) {
  std::uint64_t h = 1469598103934665603u;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    for (const char c : list[i]) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
    h = (h ^ 0x100u) * 1099511628211u;  // the end of an entry
  }
  return h;
}

// Ours without a reference: distinct words of the word's letters, as many as the closed
// form says there are, already in the sort's order.
bool CheckAlone(const std::string& word, const platform::TStringList& list) {
  if (list.Count() != CountArrangements(word)) return false;
  std::array<std::size_t, 256> letters{};
  for (const char c : word) ++letters[static_cast<unsigned char>(c)];
  std::unordered_set<std::string_view> seen;
  seen.reserve(list.Count());
  for (std::size_t i = 0; i < list.Count(); ++i) {
    std::array<std::size_t, 256> used{};
    for (const char c : list[i]) {
      if (++used[static_cast<unsigned char>(c)] > letters[static_cast<unsigned char>(c)]) {
        return false;
      }
    }
    if (!seen.insert(list[i]).second) return false;
  }
  platform::TStringList again;
  again.Reserve(list.Count(), list.Bytes());
  for (std::size_t i = 0; i < list.Count(); ++i) again.Add(list[i]);
  again.Sort("root");
  return Hash(again) == Hash(list);
}

int samples = 3;

// Runs `way` in a child process, `samples` samples of at least 0.1 s each (a short way
// is run as often as fills that time).
Result InChild(const std::function<platform::TStringList()>& way, bool check_alone,
               const std::string& word) {
  const bench::ChildRun<Result> run = bench::InChild([&] {
    Result r;
    platform::TStringList out;
    const auto free_the_last = [&] { out = platform::TStringList(); };
    r.seconds = bench::MeasureEach(
        samples, free_the_last, [&] { out = way(); }, 0.1);
    r.count = out.Count();
    r.hash = Hash(out);
    r.checked = check_alone && CheckAlone(word, out);
    r.ok = true;
    return r;
  });
  Result r = run.result;
  r.ok = run.ok && r.ok;
  r.peak_mb = run.peak_mib;
  return r;
}

std::string Memory(double mb) {
  char text[32];
  if (mb < 10000) {
    std::snprintf(text, sizeof text, "%.0f MB", mb);
  } else {
    std::snprintf(text, sizeof text, "%.0f GB", mb / 1024);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::HasFlag(argc, argv, "--scaling")) return Scaling(argc, argv);
  const bool quick = bench::HasFlag(argc, argv, "--quick");
  samples = bench::SamplesFromArguments(argc, argv, samples);
  bench::PrintHeader("The arrangement lister: ours against the straightforward way",
                     "ours walks in the locale's order (these words need no sort), the "
                     "straightforward way sorts with the string list's sort, on up to " +
                         std::to_string(platform::UsableCpus()));
  struct Case {
    const char* word;
    bool straightforward;
  };
  const Case cases[] = {
      {"abcdefgh", true},      {"abcdefghi", true},     {"abcdefghij", !quick},
      {"aaaaaaaaaaab", false}, {"aabbccddeeff", false}, {"aaaabbbbccccdd", false},
  };

  std::printf("%-15s %10s %14s | %14s %14s %8s %8s | %15s %9s | %9s  %s\n", "word", "results",
              "all prefixes", "ours", "its walk", "peak", "need", "straightforward", "peak",
              "ratio", "output");
  double per_entry = 0;  // seconds per prefix, and megabytes, of the largest full run
  double mb_per_entry = 0;
  double entries_measured = 0;
  bool all_ok = true;
  for (const Case& c : cases) {
    const std::string word = c.word;
    const std::size_t n = word.size();
    const double entries = 1 + static_cast<double>(n) * std::tgamma(static_cast<double>(n) + 1);

    const Result ours =
        InChild([&] { return ListArrangements(word, platform::AvailableMemory(), "root"); },
                !c.straightforward, word);
    const Result walk = InChild(
        [&] {
          const ArrangementTotals totals = MeasureArrangements(word);
          platform::TStringList out;
          out.Reserve(totals.count, totals.characters);
          AddArrangements(word, out, platform::UsableCpus());
          return out;
        },
        false, word);
    Result plain;
    std::string plain_time;
    std::string plain_peak;
    std::string verdict;
    double ratio = 0;
    if (c.straightforward) {
      plain = InChild([&] { return Straightforward(word); }, false, word);
      plain_time = bench::Format(plain.seconds);
      plain_peak = Memory(plain.peak_mb);
      ratio = plain.seconds.median / ours.seconds.median;
      const bool same = ours.ok && plain.ok && ours.count == plain.count && ours.hash == plain.hash;
      verdict = same ? "identical" : "DIFFERENT";
      all_ok = all_ok && same;
      per_entry = plain.seconds.median / entries;
      mb_per_entry = plain.peak_mb / entries;
      entries_measured = entries;
    } else {
      // Linear in the entries, and log n more for the sort.
      const double estimate = per_entry * entries * std::log(entries) / std::log(entries_measured);
      plain_time.append("~").append(bench::FormatSeconds(estimate)).append(" est");
      plain_peak.append("~").append(Memory(mb_per_entry * entries));
      ratio = estimate / ours.seconds.median;
      verdict = ours.ok && ours.checked ? "checked alone" : "CHECK FAILED";
      all_ok = all_ok && ours.ok && ours.checked;
    }
    char ratio_text[32];
    std::snprintf(ratio_text, sizeof ratio_text, ratio >= 1e4 ? "%.1e x" : "%.1f x", ratio);
    const double need_mb = static_cast<double>(ArrangementMemoryNeed(word)) / (1024.0 * 1024.0);
    std::printf("%-15s %10llu %14.0f | %14s %14s %8s %8s | %15s %9s | %9s  %s\n", c.word,
                static_cast<unsigned long long>(ours.count), entries,
                bench::Format(ours.seconds).c_str(), bench::Format(walk.seconds).c_str(),
                Memory(ours.peak_mb).c_str(), Memory(need_mb).c_str(), plain_time.c_str(),
                plain_peak.c_str(), ratio_text, verdict.c_str());
    std::fflush(stdout);
  }
  std::printf(
      "\nours: memory check + walk (+ sort where the letters need one), median ±half the range "
      "of %d samples (short ones repeated to 0.1 s each); its walk: the walk alone; "
      "need: the memory check's estimate.\npeak: the child process's peak resident memory "
      "(where ours is checked alone, the check's: a table of every result and a sorted "
      "copy).\nest: "
      "the straightforward way's "
      "time per prefix (and memory) at the "
      "largest run it finished, times its entry count (and log n for the sort).\n",
      samples);
  return all_ok ? 0 : 1;
}
