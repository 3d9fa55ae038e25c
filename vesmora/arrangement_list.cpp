// The list in the locale's order: walked in that order where the word's letters allow
// it, otherwise walked in byte order and sorted.

#include <array>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "platform/memory.h"
#include "platform/threads.h"
#include "vesmora/arrangements.h"

platform::TStringList ListArrangements(std::string_view word, std::size_t available_memory,
                                       const std::string& locale) {
  platform::TStringList results;
  ListArrangements(word, available_memory, locale, results, {});
  return results;
}

void ListArrangements(std::string_view word, std::size_t available_memory,
                      const std::string& locale, platform::TStringList& results,
                      const ArrangementsReady& ready) {
  platform::RequireMemory(ArrangementMemoryNeed(word), available_memory);
  const ArrangementTotals totals = MeasureArrangements(word);
  const platform::TSortOrder order(locale);
  std::array<bool, 256> seen{};
  std::string letters;
  for (const char c : word) {
    if (!seen[static_cast<unsigned char>(c)]) letters.push_back(c);
    seen[static_cast<unsigned char>(c)] = true;
  }
  // Where the locale orders these letters' words letter by letter, a walk that takes the
  // letters in its sequence meets the results in order, and no sort is needed. A short
  // list is sorted in less time than the check takes.
  results.Reserve(platform::SizeInMemory(totals.count), platform::SizeInMemory(totals.characters));
  const unsigned threads = WalkThreads(totals.count);
  const std::optional<std::string> sequence =
      totals.count < kParallelWalkFrom ? std::nullopt : order.LetterSequence(letters);
  bool in_order = false;
  if (sequence) {
    // What is walked is final once the check has passed: whichever of the two ends last
    // tells `ready`.
    std::mutex lock;
    bool checked = false;
    std::size_t walked = 0;
    const auto tell = [&] {
      if (ready && checked && in_order && walked > 0) ready(results, walked);
    };
    // The check runs beside the walk, which takes the sequence either way: where the check
    // fails, the sort puts the list in order as it would any other.
    std::optional<std::thread> check;
    struct Join {
      std::optional<std::thread>& thread;
      ~Join() {
        if (thread) thread->join();
      }
    } join{check};
    const auto confirm = [&] {
      bool walks = false;
      try {
        walks = order.WalksInSequence(*sequence);
      } catch (const std::bad_alloc&) {
        walks = false;  // the sort decides
      }
      const std::lock_guard<std::mutex> hold(lock);
      in_order = walks;
      checked = true;
      tell();
    };
    check = platform::TryStartThread(confirm);
    if (!check) confirm();
    const auto walked_so_far = [&](std::size_t entries) {
      const std::lock_guard<std::mutex> hold(lock);
      walked = entries;
      tell();
    };
    AddArrangements(word, results, threads, *sequence,
                    ready ? std::function<void(std::size_t)>(walked_so_far) : nullptr);
    if (check) {
      check->join();
      check.reset();
    }
  } else {
    AddArrangements(word, results, threads);
  }
  if (in_order) return;
  // The walk lists every word once.
  results.Sort(order, platform::TStringList::TEntries::kDistinct);
  if (ready) ready(results, results.Count());
}
