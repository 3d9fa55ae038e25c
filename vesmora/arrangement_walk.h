#pragma once
// The walk over a word's arrangements and its split by prefix, shared by the list and the
// text of the listing (arrangements.cpp, arrangement_text.cpp). Not for other callers.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "perm/perm.h"
#include "platform/string_list.h"

namespace arrangement_walk {

// Bytes after every result of CollectArrangements that may be read.
constexpr std::size_t kWalkPadding = 16;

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
// The results come in byte order (a word before its extensions), as in a walk over
// the tree of results that takes the letters in ascending order at every node. Each
// result is put after `start`, which comes first: the walk then lists the subtree below
// `start` of the word that `start` and `grouped` make up together.
//
// Every result given to `out` is a view of the walk's own buffer, which has
// kWalkPadding bytes after it that may be read (their values are of no meaning), so that
// `out` can copy a short result with a few wide loads.
template <class Out>
void CollectArrangements(const std::string& grouped, std::string_view start, Out& out) {
  const std::size_t n = grouped.size();
  std::string prefix(start.size() + n + kWalkPadding, '\0');
  start.copy(prefix.data(), start.size());
  std::size_t length = start.size();
  out.Add(std::string_view(prefix.data(), length));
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
  std::size_t done = 0;                   // p[0 .. done - 1] spells a new prefix, already added
  for (;;) {
    for (; done < n; ++done) {
      const unsigned char x = letter(p[done]);
      if (p[done] != first[x] + used[x]) break;
      ++used[x];
      prefix[length++] = static_cast<char>(x);
      out.Add(std::string_view(prefix.data(), length));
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
    // NextPermutation keeps everything before its pivot.
    const std::size_t keep = std::min(NextPermutationPivot(p), done);
    for (std::size_t i = keep; i < done; ++i) --used[letter(p[i])];
    length = start.size() + keep;
    done = keep;
    if (!NextPermutation(p)) return;
  }
}

// Where each letter comes in the walk: at every node it takes the letters in this order.
using LetterRanks = std::array<std::uint8_t, 256>;

// `letters` first, in their order, then the other bytes in byte order.
LetterRanks RanksOf(std::string_view letters);

// The word's letters in the order of their ranks, equal letters together.
std::string Grouped(std::string_view word, const LetterRanks& ranks);

// One piece of the listing split by prefix: for a prefix as long as the split's depth,
// the results that begin with it (the subtree below it); for a shorter one, that word
// alone (its subtree is made of the pieces that follow it).
struct Piece {
  std::string prefix;
  std::string rest;  // the letters the prefix leaves, grouped
  bool subtree = false;
  std::uint64_t count = 0;  // results, and their bytes
  std::uint64_t bytes = 0;
  std::uint64_t first_entry = 0;  // where they go in the list
  std::uint64_t first_byte = 0;
};

// At least this many subtrees for each thread: the threads each take the next piece when
// they are done, so however unequal the subtrees are, they end close together.
constexpr std::size_t kPiecesPerThread = 16;

// The pieces for `wanted` subtrees or more (fewer only when the word is too short), in
// the walk's order: the prefixes are all distinct words of the letters up to the depth
// where there are enough of them, in the order of their letters' ranks.
std::vector<Piece> SplitByPrefix(const std::string& grouped, std::size_t wanted,
                                 const LetterRanks& ranks);

// Bytes the split takes besides the list, for a word of `length` letters, `letters` of
// them distinct, on `threads` threads.
std::uint64_t SplitMemory(std::uint64_t length, std::uint64_t letters, unsigned threads);

// The word's distinct letters, in the order they first occur.
std::string DistinctLetters(std::string_view word);

// Whether the words of a letter sequence compare letter by letter in the order
// (TSortOrder::WalksInSequence), found beside the walk. Its longer part, the search
// through the locale's contractions (TSortOrder::LettersMayJoin), needs only the letters
// and begins as the check is made, while the caller finds their sequence; the rest
// follows once Begin gives it. `where` says which thread does the work: one of its own
// (or, where none starts, the caller's, at once), or the caller's, in Run.
class TSequenceCheck {
 public:
  enum class TWhere { kOwnThread, kRun };
  TSequenceCheck(const platform::TSortOrder& order, std::string letters,
                 TWhere where = TWhere::kOwnThread);
  // Waits for its thread, begun or not.
  ~TSequenceCheck();
  TSequenceCheck(const TSequenceCheck&) = delete;
  TSequenceCheck& operator=(const TSequenceCheck&) = delete;
  // The sequence of the letters to check; `done`, where given, is told from the thread
  // that checks as the check ends. Once at most, from any thread.
  void Begin(std::string sequence, std::function<void(bool passed)> done);
  // Begin will not be called.
  void Drop();
  // TWhere::kRun: the check on the calling thread, the search at once, the rest once
  // Begin was called (from another thread), or nothing more after Drop.
  void Run();
  // TWhere::kRun where no other thread can call Begin: the search at once, the rest in
  // Begin.
  void SearchNow();
  // Waits for the check's end; false where it was not begun.
  bool Passed();
  // The search was done as the check was made (the answer came at once): no thread does
  // the rest, which Begin does on its caller's.
  bool Searched() const { return searched_; }

 private:
  void Search();
  void Finish();
  // After the search, Finish once begun; nothing once dropped.
  void FinishWhenBegun();
  const platform::TSortOrder& order_;
  const std::string letters_;
  std::mutex lock_;
  std::condition_variable given_;
  bool begun_ = false;
  bool dropped_ = false;
  bool finishes_elsewhere_ = false;  // a thread (its own or Run's) finishes the check
  bool searched_ = false;
  std::string sequence_;
  std::function<void(bool)> done_;
  bool joins_ = true;
  bool passed_ = false;
  std::optional<std::thread> thread_;
};

}  // namespace arrangement_walk
