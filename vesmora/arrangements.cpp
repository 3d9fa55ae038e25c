#include "vesmora/arrangements.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "perm/perm.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
__extension__ typedef unsigned __int128 Wide;

ArrangementTotals TooMany() { return {kMax, kMax, false}; }

}  // namespace

ArrangementTotals MeasureArrangements(std::string_view word) {
  std::array<std::size_t, 256> letters{};
  for (const char c : word) ++letters[static_cast<unsigned char>(c)];
  std::vector<std::size_t> counts;
  for (const std::size_t c : letters) {
    if (c != 0) counts.push_back(c);
  }
  // Taking the rarest letters first keeps the binomials small while the long runs of
  // one letter are added.
  std::sort(counts.begin(), counts.end());

  // words[L]: the distinct words of length L from the letters taken so far. Adding a
  // letter with count c: a word of length L with k copies of it is a shorter word with
  // the new letter put into k of its L places, so
  //   words'[L] = sum over j = L - k (0 <= k <= c) of words[j] * C(L, j).
  // Every length up to the letters so far has at least one word, so a term that exceeds
  // 64 bits makes the total exceed them too, and the count ends early.
  std::vector<std::uint64_t> words{1};
  for (const std::size_t c : counts) {
    const std::size_t m = words.size() - 1;
    std::vector<std::uint64_t> next(m + c + 1);
    for (std::size_t length = 0; length <= m + c; ++length) {
      const std::size_t low = length > c ? length - c : 0;
      const std::size_t high = std::min(m, length);
      // C(length, low) by its smaller side, where the partial products only grow.
      Wide binomial = 1;
      const std::size_t side = std::min(low, length - low);
      for (std::size_t t = 0; t < side; ++t) {
        binomial = binomial * (length - t) / (t + 1);
        if (binomial > kMax) return TooMany();
      }
      Wide sum = 0;
      for (std::size_t j = low;; ++j) {
        sum += Wide{words[j]} * binomial;
        if (sum > kMax) return TooMany();
        if (j == high) break;
        binomial = binomial * (length - j) / (j + 1);
        if (binomial > kMax) return TooMany();
      }
      next[length] = static_cast<std::uint64_t>(sum);
    }
    words = std::move(next);
  }

  Wide count = 0;
  Wide characters = 0;
  for (std::size_t length = 0; length < words.size(); ++length) {
    count += words[length];
    if (count > kMax) return TooMany();
    characters = std::min<Wide>(characters + Wide{words[length]} * length, kMax);
  }
  return {static_cast<std::uint64_t>(count), static_cast<std::uint64_t>(characters), true};
}

std::uint64_t CountArrangements(std::string_view word) {
  const ArrangementTotals totals = MeasureArrangements(word);
  if (!totals.fits) {
    throw platform::ERangeError("The count exceeds the 64-bit range (more than " +
                                std::to_string(kMax) + ")");
  }
  return totals.count;
}

std::uint64_t ArrangementMemoryNeed(std::string_view word) {
  const ArrangementTotals totals = MeasureArrangements(word);
  // Beyond this no machine has the memory, and the list's own estimates cannot overflow.
  constexpr std::uint64_t kBound = std::uint64_t{1} << 56;
  if (!totals.fits || totals.count > kBound || totals.characters > kBound) return kMax;
  // The results sorted in parts and then laid end to end, and the sort's working memory
  // beside them; the window takes the sorted list over instead of copying it. A quarter
  // more for the allocator's own overhead and for sort keys longer than the sort's
  // estimate.
  const std::uint64_t need =
      2 * platform::TStringList::ListMemory(totals.count, totals.characters) +
      platform::TStringList::SortMemory(totals.count, totals.characters);
  return need + need / 4;
}

namespace {

// Adds every distinct result to `out`, each once, by walking the arrangements of the
// word's positions in ascending order with NextPermutation.
//
// The positions are those of the word with its letters grouped, equal letters at
// consecutive positions; the results do not depend on the order of the letters. The
// first arrangement in the walk to reach a given prefix string is the one that takes
// every letter's positions in ascending order from its first one (any other way to
// spell the prefix is larger at its first difference). So a prefix is new exactly
// when its last position is the next unused one of its letter, which needs no lookup.
// Otherwise every arrangement that shares these positions only repeats what the one
// with the letter's next unused position produced, and so does every sibling up to the
// letter's last position: the walk jumps past all of them at once.
//
// `start_part(x)` is called before the results that begin with letter x, which come in
// one run, each letter once; `out` is where the results go, the empty one first.
template <typename StartPart>
void CollectArrangements(const std::string& grouped, platform::TStringList*& out,
                         StartPart start_part) {
  out->Add("");
  const std::size_t n = grouped.size();
  if (n == 0) return;
  std::array<std::uint32_t, 256> first{};
  std::array<std::uint32_t, 256> last{};
  for (std::size_t i = n; i-- > 0;) {
    first[static_cast<unsigned char>(grouped[i])] = static_cast<std::uint32_t>(i + 1);
  }
  for (std::size_t i = 0; i < n; ++i) {
    last[static_cast<unsigned char>(grouped[i])] = static_cast<std::uint32_t>(i + 1);
  }
  auto letter = [&](std::uint32_t position) {
    return static_cast<unsigned char>(grouped[position - 1]);
  };

  TPermutation p(n);
  std::iota(p.begin(), p.end(), std::uint32_t{1});
  std::array<std::uint32_t, 256> used{};  // of each letter, in p[0 .. done - 1]
  std::string prefix;
  prefix.reserve(n);
  std::size_t done = 0;  // p[0 .. done - 1] spells a new prefix, already added
  for (;;) {
    if (done == 0 && p[0] == first[letter(p[0])]) start_part(letter(p[0]));
    for (; done < n; ++done) {
      const unsigned char x = letter(p[done]);
      if (p[done] != first[x] + used[x]) break;
      ++used[x];
      prefix.push_back(static_cast<char>(x));
      out->Add(prefix);
    }
    if (done < n) {
      // Make p the last arrangement that starts with p[0 .. done - 1] and the letter's
      // last position, so that NextPermutation leaves all of them behind. The tail is
      // ascending, as always right after NextPermutation.
      const auto tail = p.begin() + static_cast<std::ptrdiff_t>(done) + 1;
      const std::uint32_t own = p[done];
      const std::uint32_t end = last[letter(own)];
      if (own != end) {
        const auto at = std::lower_bound(tail, p.end(), end);
        std::swap(*at, p[done]);
        std::rotate(std::upper_bound(tail, at, own), at, at + 1);
      }
      std::reverse(tail, p.end());
    }
    // NextPermutation keeps everything before the last ascent.
    std::size_t keep = std::min(done + 1, n - 1);
    while (keep > 0 && p[keep - 1] > p[keep]) --keep;
    keep = keep > 0 ? keep - 1 : 0;
    for (std::size_t i = keep; i < done; ++i) --used[letter(p[i])];
    prefix.resize(keep);
    done = keep;
    if (!NextPermutation(p)) return;
  }
}

std::string Grouped(std::string_view word) {
  std::string grouped(word);
  std::sort(grouped.begin(), grouped.end(), [](char a, char b) {
    return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
  });
  return grouped;
}

// Below this many results one sort is quicker than sorting parts on several threads.
constexpr std::uint64_t kPartsFrom = 4096;

// Sorts the parts, each on its own, on up to as many threads as the process may use.
// Threads take the next part when done, so a helper thread that cannot be had only
// leaves more parts to the others, down to the calling thread alone.
void SortParts(std::vector<platform::TStringList>& parts) {
  const std::size_t threads = std::min<std::size_t>(parts.size(), platform::UsableCpus());
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> errors(threads);
  auto work = [&](std::size_t t) {
    try {
      for (std::size_t i; (i = next++) < parts.size();) parts[i].Sort();
    } catch (...) {
      errors[t] = std::current_exception();
      next = parts.size();
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) {
    std::optional<std::thread> helper = platform::TryStartThread([&work, t] { work(t); });
    if (!helper) break;
    pool.push_back(std::move(*helper));
  }
  work(0);
  for (std::thread& thread : pool) thread.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// Whether `a` sorts before `b` in the string list's sort; the sort itself decides.
bool SortsBefore(std::string_view a, std::string_view b) {
  platform::TStringList pair;
  pair.Add(a);
  pair.Add(b);
  pair.Sort();
  return pair[0] == a;
}

// The results split by their first letter, each part sorted alone, on several threads.
// Sorted parts laid end to end are the sorted whole where each part's last entry sorts
// before the next part's first. Where parts interleave in the sort (case variants of a
// letter, letters the locale takes together), those parts are merged and sorted again
// together; the others stay as they are.
platform::TStringList SortedInParts(const std::string& grouped, const ArrangementTotals& totals) {
  std::vector<platform::TStringList> parts(1);  // the empty word first, alone
  platform::TStringList* out = &parts[0];
  CollectArrangements(grouped, out, [&](unsigned char x) {
    // The results that begin with x are x followed by any result of the other letters.
    std::string rest = grouped;
    rest.erase(rest.find(static_cast<char>(x)), 1);
    const ArrangementTotals part = MeasureArrangements(rest);
    parts.emplace_back().Reserve(part.count, part.characters + part.count);
    out = &parts.back();
  });
  SortParts(parts);

  // The parts in the order of their first (smallest) entries, in runs that interleave.
  platform::TStringList firsts;
  for (const platform::TStringList& part : parts) firsts.Add(part[0]);
  firsts.Sort();
  std::vector<std::vector<std::size_t>> runs;
  std::string_view run_last;  // the largest entry of the last run
  for (std::size_t f = 0; f < firsts.Count(); ++f) {
    std::size_t i = 0;
    while (parts[i][0] != firsts[f]) ++i;
    const std::string_view last = parts[i][parts[i].Count() - 1];
    if (runs.empty() || SortsBefore(run_last, parts[i][0])) {
      runs.push_back({i});
      run_last = last;
    } else {
      runs.back().push_back(i);
      if (SortsBefore(run_last, last)) run_last = last;
    }
  }

  // Each part is released once it is copied.
  platform::TStringList results;
  results.Reserve(totals.count, totals.characters);
  auto move_part = [&](platform::TStringList& part, platform::TStringList& to) {
    for (std::size_t e = 0; e < part.Count(); ++e) to.Add(part[e]);
    part.Clear();
  };
  for (const std::vector<std::size_t>& run : runs) {
    if (run.size() == 1) {
      move_part(parts[run[0]], results);
      continue;
    }
    platform::TStringList merged;
    for (const std::size_t i : run) move_part(parts[i], merged);
    merged.Sort();
    move_part(merged, results);
  }
  return results;
}

}  // namespace

void AddArrangements(std::string_view word, platform::TStringList& out) {
  platform::TStringList* target = &out;
  CollectArrangements(Grouped(word), target, [](unsigned char) {});
}

platform::TStringList ListArrangements(std::string_view word, std::size_t available_memory) {
  platform::RequireMemory(ArrangementMemoryNeed(word), available_memory);
  const ArrangementTotals totals = MeasureArrangements(word);
  if (totals.count >= kPartsFrom) return SortedInParts(Grouped(word), totals);
  platform::TStringList results;
  results.Reserve(totals.count, totals.characters);
  AddArrangements(word, results);
  results.Sort();
  return results;
}

platform::TStringList ListArrangements(std::string_view word) {
  return ListArrangements(word, platform::AvailableMemory());
}

std::string ArrangementLogLine(std::string_view word, std::uint64_t count) {
  std::string line(word);
  line.append(": ").append(std::to_string(count));
  return line;
}
