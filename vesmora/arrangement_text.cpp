// The listing written as text while it is walked, for a program that only prints it: no
// list is kept, and each part of the walk writes its lines straight into the output's
// rooms, so that nothing is copied twice and the output can leave as the walk goes.

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/threads.h"
#include "vesmora/arrangement_walk.h"
#include "vesmora/arrangements.h"

namespace {

using namespace arrangement_walk;

// The text stopped being wanted: the walk ends.
struct TextNotWanted {};

// The lines of one part, each result and its line feed, into the rooms that `text` gives.
class TextLines {
 public:
  // `longest`: the longest result.
  TextLines(ArrangementText& text, std::size_t part, std::size_t longest)
      : text_(text), part_(part), need_(longest + 1 + ArrangementText::kRoomSpare) {
    Next();
  }

  // `s` is followed by kWalkPadding bytes that may be read (CollectArrangements' results).
  void Add(std::string_view s) {
    MakeRoom();
    // Short results, nearly all of them, with two loads and two stores whatever their
    // length: the room has kRoomSpare bytes beyond the line.
    static_assert(kWalkPadding >= 16 && ArrangementText::kRoomSpare >= 16);
    if (s.size() <= 16) {
      std::memcpy(at_, s.data(), 16);
    } else {
      std::memcpy(at_, s.data(), s.size());
    }
    at_ += s.size();
    *at_++ = '\n';
  }

  // A word that does not come from the walk's buffer.
  void AddWord(std::string_view word) {
    MakeRoom();
    if (!word.empty()) std::memcpy(at_, word.data(), word.size());
    at_ += word.size();
    *at_++ = '\n';
  }

  void Done() { text_.Filled(part_, static_cast<std::size_t>(at_ - begin_), true); }

 private:
  void MakeRoom() {
    if (static_cast<std::size_t>(end_ - at_) >= need_) return;
    text_.Filled(part_, static_cast<std::size_t>(at_ - begin_), false);
    Next();
  }

  void Next() {
    std::size_t room = need_;
    begin_ = at_ = text_.Room(part_, room);
    if (begin_ == nullptr) throw TextNotWanted();
    end_ = begin_ + room;
  }

  ArrangementText& text_;
  const std::size_t part_;
  const std::size_t need_;
  char* begin_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// The walk's parts: every subtree with the shorter words that come right before it. Each
// shorter word is followed by its own extensions, so it always has a subtree after it.
struct Part {
  std::size_t first_piece = 0;
  std::size_t subtree = 0;  // the part's last piece
};

std::vector<Part> PartsOf(const std::vector<Piece>& pieces) {
  std::vector<Part> parts;
  std::size_t first = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].subtree) continue;
    parts.push_back({first, i});
    first = i + 1;
  }
  return parts;
}

// The walk of WriteArrangementsInOrder, which gives `check` the letters' sequence once the
// text has begun; false where the letters have none (and nothing began).
bool WalkIntoText(std::string_view word, const platform::TSortOrder& order,
                  const std::string& letters, TSequenceCheck& check, ArrangementText& text) {
  const std::optional<std::string> sequence = order.LetterSequence(letters);
  if (!sequence) return false;
  const ArrangementTotals totals = MeasureArrangements(word);
  const unsigned threads = WalkThreads(totals.count);
  const LetterRanks ranks = RanksOf(*sequence);
  const std::string grouped = Grouped(word, ranks);
  const std::vector<Piece> pieces =
      threads > 1 ? SplitByPrefix(grouped, std::size_t{threads} * kPiecesPerThread, ranks)
                  : std::vector<Piece>{};
  const std::vector<Part> parts = PartsOf(pieces);
  text.Begin(threads > 1 ? parts.size() : 1);
  // The text may go out once the check beside the walk has passed; where it fails, the
  // walk stops and the list is sorted as any other.
  check.Begin(*sequence, [&text](bool passed) {
    if (passed) {
      text.Final();
    } else {
      text.Abandon();
    }
  });
  try {
    if (threads <= 1) {
      TextLines lines(text, 0, grouped.size());
      CollectArrangements(grouped, "", lines);
      lines.Done();
    } else {
      platform::ForEachItem(parts.size(), threads, [&](std::size_t p) {
        TextLines lines(text, p, grouped.size());
        for (std::size_t i = parts[p].first_piece; i < parts[p].subtree; ++i) {
          lines.AddWord(pieces[i].prefix);
        }
        const Piece& subtree = pieces[parts[p].subtree];
        CollectArrangements(subtree.rest, subtree.prefix, lines);
        lines.Done();
      });
    }
  } catch (const TextNotWanted&) {
    // Either the output failed (its sink says so) or the check did.
  }
  return true;
}

}  // namespace

bool WriteArrangementsInOrder(std::string_view word, std::size_t available_memory,
                              const std::string& locale, ArrangementText& text) {
  platform::RequireMemory(ArrangementMemoryNeed(word), available_memory);
  const ArrangementTotals totals = MeasureArrangements(word);
  if (totals.count < kParallelWalkFrom) return false;
  const platform::TSortOrder order(locale);
  // Nothing goes out before the check has passed. Where the locale tailors some of the
  // letters its search (some milliseconds) runs on this thread, which has its CPU already
  // (a thread took up to 2 ms to start on a busy machine here), and the walk begins on
  // another beside it; elsewhere the root's lists answer at once.
  const std::string letters = DistinctLetters(word);
  TSequenceCheck check(order, letters, TSequenceCheck::TWhere::kRun);
  bool walked = false;
  std::exception_ptr failure;
  const auto walk = [&] {
    try {
      walked = WalkIntoText(word, order, letters, check, text);
    } catch (...) {
      failure = std::current_exception();
    }
    check.Drop();
  };
  std::optional<std::thread> walker =
      check.Searched() ? std::nullopt : platform::TryStartThread(walk);
  if (walker) {
    check.Run();
    walker->join();
  } else {
    if (!check.Searched()) check.SearchNow();
    walk();
  }
  if (failure) std::rethrow_exception(failure);
  return walked && check.Passed();
}
