#include "kalvor/count_subsequences.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/memory.h"

std::int64_t CountSubsequences(std::string_view word) {
  const std::size_t n = word.size();
  // D[i] counts the distinct subsequences of the first i characters; Last[c] is the
  // 1-based position of c's latest occurrence so far.
  platform::RequireMemory((std::uint64_t{n} + 1) * sizeof(std::int64_t));
  std::vector<std::int64_t> d(n + 1, 0);
  std::array<std::size_t, 256> last{};
  d[0] = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    const auto c = static_cast<unsigned char>(word[i - 1]);
    // The counts never decrease, so the first one beyond the range ends the work. In
    // unsigned 64 bits the doubling is exact, and the subtrahend is never larger.
    std::uint64_t next = static_cast<std::uint64_t>(d[i - 1]) * 2;
    if (last[c] > 0) next -= static_cast<std::uint64_t>(d[last[c] - 1]);
    if (next > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw platform::ERangeError(std::string(kCountBeyond64Bits) +
                                  "; \"count VL\" gives the exact count");
    }
    d[i] = static_cast<std::int64_t>(next);
    last[c] = i;
  }
  return d[n];
}
