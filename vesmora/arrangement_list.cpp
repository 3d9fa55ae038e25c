// The list in the locale's order: walked in that order where the word's letters allow
// it, otherwise walked in byte order and sorted.

#include <array>
#include <new>
#include <optional>
#include <string>
#include <thread>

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

TSequenceCheck::TSequenceCheck(const platform::TSortOrder& order, std::string sequence,
                               std::function<void(bool)> done)
    : order_(order), sequence_(std::move(sequence)), done_(std::move(done)) {
  thread_ = platform::TryStartThread([this] { Run(); });
  if (!thread_) Run();
}

TSequenceCheck::~TSequenceCheck() {
  if (thread_) thread_->join();
}

bool TSequenceCheck::Passed() {
  if (thread_) {
    thread_->join();
    thread_.reset();
  }
  return passed_;
}

void TSequenceCheck::Run() {
  bool walks = false;
  try {
    walks = order_.WalksInSequence(sequence_);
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
  const std::optional<std::string> sequence =
      totals.count < kParallelWalkFrom ? std::nullopt : order.LetterSequence(DistinctLetters(word));
  if (sequence) {
    // The check runs beside the walk, which takes the sequence either way: where the check
    // fails, the sort puts the list in order as it would any other.
    TSequenceCheck check(order, *sequence, nullptr);
    AddArrangements(word, results, threads, *sequence);
    if (check.Passed()) return results;
  } else {
    AddArrangements(word, results, threads);
  }
  // The walk lists every word once.
  results.Sort(order, platform::TStringList::TEntries::kDistinct);
  return results;
}
