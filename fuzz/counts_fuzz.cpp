// The counts of distinct subsequences: the 64-bit count and the exact count (each
// kernel the processor has, one and two threads) against a plain decimal recurrence,
// and short words against the set of their subsequences.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kalvor/count_subsequences.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "platform/errors.h"

namespace {

// R = 2R - Last[c] in limbs of 10^9, least significant first.
std::string PlainCount(std::string_view word) {
  using Number = std::vector<std::uint64_t>;
  constexpr std::uint64_t kBase = 1000000000;
  Number r{1};
  std::vector<Number> last(256);
  for (const char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    Number before = r;
    std::uint64_t carry = 0;
    for (std::uint64_t& limb : r) {
      limb = 2 * limb + carry;
      carry = limb / kBase;
      limb %= kBase;
    }
    if (carry != 0) r.push_back(carry);
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      std::int64_t limb = static_cast<std::int64_t>(r[i]) - borrow -
                          static_cast<std::int64_t>(i < last[c].size() ? last[c][i] : 0);
      borrow = limb < 0 ? 1 : 0;
      r[i] = static_cast<std::uint64_t>(limb + borrow * static_cast<std::int64_t>(kBase));
    }
    while (r.size() > 1 && r.back() == 0) r.pop_back();
    last[c] = std::move(before);
  }
  std::string text = std::to_string(r.back());
  for (std::size_t i = r.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(r[i]);
    text += std::string(9 - limb.size(), '0') + limb;
  }
  return text;
}

std::size_t SubsequenceSetSize(std::string_view word) {
  std::set<std::string> seen;
  for (std::uint32_t mask = 0; mask < (1u << word.size()); ++mask) {
    std::string sub;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (mask & (1u << i)) sub += word[i];
    }
    seen.insert(sub);
  }
  return seen.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view word(reinterpret_cast<const char*>(data), size);
  const std::string expected = PlainCount(word);
  if (word.size() <= 14) FUZZ_CHECK(std::to_string(SubsequenceSetSize(word)) == expected);
  for (const TCountKernel kernel : {TCountKernel::kAuto, TCountKernel::kPortable}) {
    for (const int threads : {1, 2}) {
      FUZZ_CHECK(BigToStr(CountSubsequencesBig(word, {}, {threads, kernel})) == expected);
    }
  }
  try {
    FUZZ_CHECK(std::to_string(CountSubsequences(word)) == expected);
  } catch (const platform::ERangeError&) {
    // Refused only beyond the 64-bit range.
    FUZZ_CHECK(expected.size() > 19 || (expected.size() == 19 && expected > "9223372036854775807"));
  }
  return 0;
}
