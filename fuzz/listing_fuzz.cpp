// "create" against the subsets of up to twelve letters taken one by one: the same 2^n
// lines, in an order that sorting again leaves as it is, and the distinct ones by length
// as a set of them counts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kalvor/subsequence_listing.h"
#include "platform/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string word(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 12));
  std::vector<std::string> expected;
  std::set<std::string> distinct;
  for (std::uint32_t mask = 0; mask < (1u << word.size()); ++mask) {
    std::string sub;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (mask & (1u << i)) sub += word[i];
    }
    expected.push_back(sub);
    distinct.insert(sub);
  }
  const TSubsequenceListing listing = ListSubsequences(word, std::size_t{1} << 30, "de");
  FUZZ_CHECK(listing.list.Count() == expected.size());
  std::vector<std::string> lines;
  platform::TStringList again;
  for (std::size_t i = 0; i < listing.list.Count(); ++i) {
    lines.emplace_back(listing.list[i]);
    again.Add(listing.list[i]);
  }
  again.Sort("de");
  for (std::size_t i = 0; i < lines.size(); ++i) FUZZ_CHECK(std::string(again[i]) == lines[i]);
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  FUZZ_CHECK(lines == expected);
  FUZZ_CHECK(listing.total == static_cast<std::int64_t>(distinct.size()));
  std::vector<std::int32_t> by_length(word.size() + 1);
  for (const std::string& sub : distinct) ++by_length[sub.size()];
  FUZZ_CHECK(listing.histogram == by_length);
  return 0;
}
