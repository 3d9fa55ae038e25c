// The arrangement lister against the set of all prefixes of all arrangements of up to
// seven letters: the same words, each once, the count from the letter counts agreeing,
// and an order that sorting again leaves as it is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "vesmora/arrangements.h"

namespace {

std::set<std::string> AllPrefixes(const std::string& word) {
  std::set<std::string> prefixes{""};
  std::vector<std::size_t> order(word.size());
  std::iota(order.begin(), order.end(), 0);
  do {
    std::string prefix;
    for (const std::size_t i : order) prefixes.insert(prefix += word[i]);
  } while (std::next_permutation(order.begin(), order.end()));
  return prefixes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string word(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 7));
  const std::set<std::string> expected = AllPrefixes(word);
  FUZZ_CHECK(CountArrangements(word) == expected.size());
  const platform::TStringList list = ListArrangements(word, platform::AvailableMemory(), "root");
  FUZZ_CHECK(list.Count() == expected.size());
  std::vector<std::string> entries;
  platform::TStringList again;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    entries.emplace_back(list[i]);
    again.Add(list[i]);
  }
  FUZZ_CHECK(std::set<std::string>(entries.begin(), entries.end()) == expected);
  again.Sort("root");
  for (std::size_t i = 0; i < list.Count(); ++i) FUZZ_CHECK(std::string(again[i]) == entries[i]);
  return 0;
}
