#include "vesmora/arrangements.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "perm/perm.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "platform/wide_uint.h"
#include "vesmora/arrangement_walk.h"

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
using Wide = platform::WideUint;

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
  // Both tables grow to a value per length, up to the word's; a long word (read from a
  // file) of few letters would otherwise outgrow memory before its count is known.
  platform::RequireMemory(2 * (std::uint64_t{word.size()} + 1) * sizeof(std::uint64_t));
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
  // The results and the sort's working memory beside them; the window takes the sorted
  // list over instead of copying it. A quarter more for the allocator's own overhead and
  // for sort keys longer than the sort's estimate.
  std::uint64_t need =
      platform::TStringList::ListMemory(totals.count, totals.characters) +
      platform::TStringList::SortMemory(totals.count, totals.characters,
                                        platform::TStringList::TEntries::kDistinct);
  need += need / 4;
  // The check of the letters' order runs on a thread of its own beside the walk.
  need += platform::ThreadReserve();
  // The walk's split runs before the sort, and what it holds is freed before the sort
  // begins, so the larger of the two would do; the sum keeps the estimate simple.
  const unsigned threads = WalkThreads(totals.count);
  if (threads > 1) {
    std::array<bool, 256> seen{};
    std::uint64_t letters = 0;
    for (const char c : word) {
      letters += seen[static_cast<unsigned char>(c)] ? 0 : 1;
      seen[static_cast<unsigned char>(c)] = true;
    }
    need += arrangement_walk::SplitMemory(word.size(), letters, threads);
  }
  return need;
}

namespace arrangement_walk {

using LetterRanks = std::array<std::uint8_t, 256>;

LetterRanks RanksOf(std::string_view letters) {
  LetterRanks ranks{};
  std::array<bool, 256> given{};
  for (const char c : letters) given[static_cast<unsigned char>(c)] = true;
  std::size_t rank = 0;
  for (const char c : letters)
    ranks[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(rank++);
  for (std::size_t b = 0; b < 256; ++b) {
    if (!given[b]) ranks[b] = static_cast<std::uint8_t>(rank++);
  }
  return ranks;
}

std::string Grouped(std::string_view word, const LetterRanks& ranks) {
  std::string grouped(word);
  std::sort(grouped.begin(), grouped.end(), [&](char a, char b) {
    return ranks[static_cast<unsigned char>(a)] < ranks[static_cast<unsigned char>(b)];
  });
  return grouped;
}

// The pieces for `wanted` subtrees or more (fewer only when the word is too short), in
// the walk's order: the prefixes are all distinct words of the letters up to the depth
// where there are enough of them, in the order of their letters' ranks.
std::vector<Piece> SplitByPrefix(const std::string& grouped, std::size_t wanted,
                                 const LetterRanks& ranks) {
  std::vector<Piece> shorter;
  std::vector<Piece> level(1);
  level[0].rest = grouped;
  for (std::size_t depth = 0; depth < grouped.size() && level.size() < wanted; ++depth) {
    std::vector<Piece> next;
    for (Piece& piece : level) {
      for (std::size_t i = 0; i < piece.rest.size(); ++i) {
        if (i > 0 && piece.rest[i] == piece.rest[i - 1]) continue;
        Piece child;
        child.prefix = piece.prefix + piece.rest[i];
        child.rest = piece.rest;
        child.rest.erase(i, 1);
        next.push_back(std::move(child));
      }
      shorter.push_back(std::move(piece));
    }
    level = std::move(next);
  }
  for (Piece& piece : level) {
    piece.subtree = true;
    const ArrangementTotals totals = MeasureArrangements(piece.rest);
    piece.count = totals.count;
    piece.bytes = totals.characters + totals.count * piece.prefix.size();
  }
  for (Piece& piece : shorter) {
    piece.count = 1;
    piece.bytes = piece.prefix.size();
  }
  std::vector<Piece> pieces = std::move(shorter);
  pieces.insert(pieces.end(), std::make_move_iterator(level.begin()),
                std::make_move_iterator(level.end()));
  std::sort(pieces.begin(), pieces.end(), [&](const Piece& a, const Piece& b) {
    return std::lexicographical_compare(
        a.prefix.begin(), a.prefix.end(), b.prefix.begin(), b.prefix.end(), [&](char x, char y) {
          return ranks[static_cast<unsigned char>(x)] < ranks[static_cast<unsigned char>(y)];
        });
  });
  return pieces;
}

// Bytes the split takes besides the list: the pieces (fewer than wanted times the
// letters, as the last level grows from fewer than wanted words) and each thread's walk.
std::uint64_t SplitMemory(std::uint64_t length, std::uint64_t letters, unsigned threads) {
  const std::uint64_t wanted = std::uint64_t{threads} * kPiecesPerThread;
  const std::uint64_t piece = sizeof(Piece) + 2 * (length + 1);
  const std::uint64_t walk = length * (sizeof(std::uint32_t) + 3) + 4096;
  // Each helper thread of the walk reserves its stack as well.
  return 2 * wanted * std::max<std::uint64_t>(letters, 1) * piece + threads * walk +
         platform::HelperThreadsMemory(threads);
}

}  // namespace arrangement_walk

unsigned WalkThreads(std::uint64_t results) {
  return results < kParallelWalkFrom ? 1 : platform::UsableCpus();
}

void AddArrangements(std::string_view word, platform::TStringList& out, unsigned threads,
                     std::string_view letters) {
  using namespace arrangement_walk;
  const LetterRanks ranks = RanksOf(letters);
  const std::string grouped = Grouped(word, ranks);
  if (threads <= 1) {
    CollectArrangements(grouped, "", out);
    return;
  }
  std::vector<Piece> pieces =
      SplitByPrefix(grouped, std::size_t{threads} * kPiecesPerThread, ranks);
  std::uint64_t entry = out.Count();
  std::uint64_t byte = out.Bytes();
  std::vector<std::size_t> subtrees;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].first_entry = entry;
    pieces[i].first_byte = byte;
    entry += pieces[i].count;
    byte += pieces[i].bytes;
    if (pieces[i].subtree) subtrees.push_back(i);
  }
  // Where the list's sizes pass size_t (a 32-bit system) the list cannot be held; once it
  // is, every piece's place within it fits.
  out.AppendUnwritten(platform::SizeInMemory(entry - out.Count()),
                      platform::SizeInMemory(byte - out.Bytes()));
  const auto slots_of = [&out](const Piece& piece) {
    return out.Slots(static_cast<std::size_t>(piece.first_entry),
                     static_cast<std::size_t>(piece.first_byte));
  };
  for (const Piece& piece : pieces) {
    if (!piece.subtree) slots_of(piece).Add(piece.prefix);
  }
  // The largest subtrees first, so that none is left to run alone at the end.
  std::stable_sort(subtrees.begin(), subtrees.end(),
                   [&](std::size_t a, std::size_t b) { return pieces[a].count > pieces[b].count; });
  platform::ForEachItem(subtrees.size(), threads, [&](std::size_t item) {
    const Piece& piece = pieces[subtrees[item]];
    platform::TStringList::TSlots slots = slots_of(piece);
    CollectArrangements(piece.rest, piece.prefix, slots);
  });
}

std::string ArrangementLogLine(std::string_view word, std::uint64_t count) {
  std::string line(word);
  line.append(": ").append(std::to_string(count));
  return line;
}
