#include "kalvor/subsequence_listing.h"

#include <cstdint>

#include "platform/memory.h"

bool AddSubsequence(const TPermutation& values, platform::TStringList& list) {
  // Subsequences have at most 31 values; building them on the stack saves an allocation
  // per entry.
  char buffer[32];
  if (values.size() <= sizeof buffer) {
    for (std::size_t i = 0; i < values.size(); ++i) buffer[i] = static_cast<char>(values[i] & 0xFF);
    list.Add(std::string_view(buffer, values.size()));
  } else {
    std::string text(values.size(), '\0');
    for (std::size_t i = 0; i < values.size(); ++i) text[i] = static_cast<char>(values[i] & 0xFF);
    list.Add(text);
  }
  return true;
}

namespace {

// Entries and bytes of the list of all subsequences of a word of n letters: 2^n entries,
// and each letter stands in half of them.
// In 64 bits: 31 letters have 2^31 entries of 31 · 2^30 bytes, beyond a 32-bit size_t.
std::uint64_t ListedEntries(std::size_t n) { return std::uint64_t{1} << n; }
std::uint64_t ListedBytes(std::size_t n) { return n == 0 ? 0 : std::uint64_t{n} << (n - 1); }

}  // namespace

std::uint64_t ListingMemory(std::size_t length) {
  const std::uint64_t count = ListedEntries(length);
  const std::uint64_t bytes = ListedBytes(length);
  // A quarter more for the allocator's own overhead, the collator and the small pieces
  // beside the list, as for the arrangements.
  const std::uint64_t need = platform::TStringList::ListMemory(count, bytes) +
                             platform::TStringList::SortMemory(count, bytes);
  return need + need / 4;
}

TSubsequenceListing ListSubsequences(std::string_view word, std::size_t available,
                                     const std::string& locale) {
  const std::size_t n = word.size();
  TSubsequenceListing result;
  // Longer words are ForEachSubsequence's to refuse, with its own error.
  if (n <= 31) {
    platform::RequireMemory(ListingMemory(n), available);
    result.list.Reserve(platform::SizeInMemory(ListedEntries(n)),
                        platform::SizeInMemory(ListedBytes(n)));
  }
  TPermutation values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<unsigned char>(word[i]);
  ForEachSubsequence(AddSubsequence, values, result.list);
  result.list.Sort(locale);

  // Sorting puts equal entries next to each other, so each distinct one counts where it
  // first appears. The empty subsequence sorts first.
  const platform::TStringList& list = result.list;
  result.histogram.assign(n + 1, 0);
  result.histogram[0] = 1;
  result.total = 1;
  for (std::size_t a = 1; a < list.Count(); ++a) {
    if (list[a] != list[a - 1]) {
      ++result.total;
      ++result.histogram[list[a].size()];
    }
  }
  return result;
}

std::vector<std::string> HistogramLines(const TSubsequenceListing& listing) {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < listing.histogram.size(); ++k) {
    lines.push_back("L\xE4nge " + std::to_string(k) + ":  " + std::to_string(listing.histogram[k]));
  }
  lines.push_back("L\xE4nge gesamt: " + std::to_string(listing.total));
  return lines;
}
