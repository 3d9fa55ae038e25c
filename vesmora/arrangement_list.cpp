// The list in the locale's order: walked in that order where the word's letters allow
// it, otherwise walked in byte order and sorted.

#include <array>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/memory.h"
#include "platform/threads.h"
#include "vesmora/arrangement_walk.h"
#include "vesmora/arrangements.h"

namespace arrangement_walk {

std::string DistinctLetters(std::string_view word) {
  std::array<bool, 256> seen{};
  std::string letters;
  for (const char c : word) {
    if (!seen[static_cast<unsigned char>(c)]) letters.push_back(c);
    seen[static_cast<unsigned char>(c)] = true;
  }
  return letters;
}

TSequenceCheck::TSequenceCheck(const platform::TSortOrder& order, std::string letters, TWhere where)
    : order_(order), letters_(std::move(letters)) {
  // Where the answer comes at once, no thread waits for it.
  if (const std::optional<bool> joins = order_.LettersJoinAtOnce(letters_)) {
    joins_ = *joins;
    searched_ = true;
    return;
  }
  if (where == TWhere::kRun) {
    finishes_elsewhere_ = true;
    return;
  }
  thread_ = platform::TryStartThread([this] {
    Search();
    FinishWhenBegun();
  });
  if (thread_) {
    finishes_elsewhere_ = true;
  } else {
    Search();
  }
}

TSequenceCheck::~TSequenceCheck() { Passed(); }

void TSequenceCheck::Begin(std::string sequence, std::function<void(bool passed)> done) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    sequence_ = std::move(sequence);
    done_ = std::move(done);
    begun_ = true;
  }
  if (finishes_elsewhere_) {
    given_.notify_all();
  } else {
    Finish();
  }
}

void TSequenceCheck::Drop() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    dropped_ = true;
  }
  given_.notify_all();
}

void TSequenceCheck::Run() {
  if (!searched_) Search();
  FinishWhenBegun();
}

void TSequenceCheck::SearchNow() {
  finishes_elsewhere_ = false;
  Search();
}

void TSequenceCheck::FinishWhenBegun() {
  std::unique_lock<std::mutex> hold(lock_);
  given_.wait(hold, [this] { return begun_ || dropped_; });
  if (!begun_) return;
  hold.unlock();
  Finish();
}

bool TSequenceCheck::Passed() {
  if (thread_) {
    Drop();
    thread_->join();
    thread_.reset();
  }
  return passed_;
}

void TSequenceCheck::Search() {
  try {
    joins_ = order_.LettersMayJoin(letters_);
  } catch (const std::bad_alloc&) {
    joins_ = true;  // the sort decides
  }
}

void TSequenceCheck::Finish() {
  bool walks = false;
  try {
    walks = !joins_ && order_.ComparesInSequence(sequence_);
  } catch (const std::bad_alloc&) {
    walks = false;  // the sort decides
  }
  passed_ = walks;
  if (done_) done_(walks);
}

}  // namespace arrangement_walk

platform::TStringList ListArrangements(std::string_view word, std::size_t available_memory,
                                       const std::string& locale) {
  using namespace arrangement_walk;
  platform::RequireMemory(ArrangementMemoryNeed(word), available_memory);
  const ArrangementTotals totals = MeasureArrangements(word);
  const platform::TSortOrder order(locale);
  platform::TStringList results;
  results.Reserve(platform::SizeInMemory(totals.count), platform::SizeInMemory(totals.characters));
  const unsigned threads = WalkThreads(totals.count);
  // Where the locale orders these letters' words letter by letter, a walk that takes the
  // letters in its sequence meets the results in order, and no sort is needed. A short
  // list is sorted in less time than the check takes.
  if (totals.count < kParallelWalkFrom) {
    AddArrangements(word, results, threads);
  } else {
    // The check's search begins while the sequence is found and goes on beside the walk,
    // which takes the sequence either way: where the check fails, the sort puts the list
    // in order as it would any other.
    const std::string letters = DistinctLetters(word);
    TSequenceCheck check(order, letters);
    const std::optional<std::string> sequence = order.LetterSequence(letters);
    if (sequence) {
      check.Begin(*sequence, nullptr);
      AddArrangements(word, results, threads, *sequence);
      if (check.Passed()) return results;
    } else {
      AddArrangements(word, results, threads);
    }
  }
  // The walk lists every word once.
  results.Sort(order, platform::TStringList::TEntries::kDistinct);
  return results;
}
