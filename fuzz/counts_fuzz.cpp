// The counts of distinct subsequences: the 64-bit count and the exact count on every
// method, kernel and worker count. The input is a recipe for the word (see BuildWord), so
// that a few bytes reach the lengths where the count runs on several workers, from both
// ends or by the product tree. Short words are counted every way and checked against a
// plain decimal recurrence (and the shortest against the set of their subsequences);
// long ones are counted the way the recipe's first byte picks and checked against the
// recurrence modulo three primes, which takes a few milliseconds at any length. Every
// count's progress reports are checked as well.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kalvor/count_subsequences.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "platform/errors.h"
#include "platform/wide_uint.h"

namespace {

// Long enough for four workers letter by letter (from about 163,000 letters), the join of
// both ends over several parts and a tree of many levels; short enough that one count
// takes a few seconds at most with the sanitizers.
constexpr std::size_t kMaxLetters = 170000;
// Up to this length every way is tried and checked against the decimal recurrence.
constexpr std::size_t kShortLetters = 3000;
// The product tree costs about the cube of the different letters: with the sanitizers a
// 2,000-letter word over 256 took two minutes, 170,000 letters over 16 six seconds. The
// count never chooses it above 8; the fuzzer asks for it up to here.
constexpr std::size_t kTreeLetters = 12;

struct Way {
  TCountMethod method;
  TCountKernel kernel;
  int threads;
};

constexpr TCountMethod kMethods[] = {
    TCountMethod::kChoose, TCountMethod::kLetterByLetter, TCountMethod::kLetterByLetterFromFront,
    TCountMethod::kLetterByLetterFromBothEnds, TCountMethod::kProductTree};
constexpr TCountKernel kKernels[] = {TCountKernel::kAuto, TCountKernel::kPortable};
// 0: as many as the process may run on.
constexpr int kThreads[] = {1, 2, 3, 4, 0};

// Reads the recipe. Its first byte picks the way a long word is counted; then come steps,
// each a byte whose low two bits say what it does:
//   0  a piece of letters: the next byte says how many (0 … 255), the bytes after are they;
//   1  the last piece again, as often as the next two bytes say (little endian, plus one);
//   2  a run of pseudo-random letters: the next two bytes times four letters, drawn from
//      (third byte + 1) letters starting at the fourth byte's, seeded by the step byte;
//   3  the whole word so far again, (step byte >> 2) + 1 more times.
// The word stops at kMaxLetters; a step cut short by the end of the input does what it can.
struct Recipe {
  Way way;
  std::string word;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ == size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t TwoBytes() {  // little endian
    const std::size_t low = Byte();
    return low + 256u * Byte();
  }
  std::string_view Bytes(std::size_t n) {
    n = std::min(n, size_ - at_);
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

Recipe BuildWord(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t pick = in.Byte();
  Recipe recipe{
      {kMethods[pick % std::size(kMethods)],
       kKernels[(pick / std::size(kMethods)) % std::size(kKernels)],
       kThreads[(pick / std::size(kMethods) / std::size(kKernels)) % std::size(kThreads)]},
      {}};
  std::string& word = recipe.word;
  std::string piece;
  const auto append = [&word](std::string_view letters, std::size_t times) {
    for (std::size_t i = 0; i < times && word.size() < kMaxLetters; ++i) {
      word.append(letters.substr(0, kMaxLetters - word.size()));
    }
  };
  while (!in.Done() && word.size() < kMaxLetters) {
    const std::uint8_t step = in.Byte();
    switch (step & 3) {
      case 0:
        piece = std::string(in.Bytes(in.Byte()));
        append(piece, 1);
        break;
      case 1: {
        const std::size_t times = in.TwoBytes() + 1;
        append(piece, times);
        break;
      }
      case 2: {
        const std::size_t length = 4u * in.TwoBytes();
        const unsigned letters = in.Byte() + 1u;
        const unsigned first = in.Byte();
        std::uint64_t state = 0x9e3779b97f4a7c15u * (step + 1u);
        piece.clear();
        for (std::size_t i = 0; i < length; ++i) {
          state ^= state << 13;
          state ^= state >> 7;
          state ^= state << 17;
          piece += static_cast<char>((first + state % letters) % 256);
        }
        append(piece, 1);
        break;
      }
      default: {
        const std::string so_far = word;
        append(so_far, (step >> 2) + 1u);
        break;
      }
    }
  }
  return recipe;
}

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

// The count modulo primes of 61 bits, and whether it fits in 63: a long count is checked
// through these. Three primes miss a wrong count with a chance of about 2^-183.
constexpr std::uint64_t kPrimes[] = {2305843009213693951u, 2305843009213693921u,
                                     2305843009213693907u};
constexpr std::size_t kPrimeCount = std::size(kPrimes);

struct Residues {
  std::uint64_t mod[kPrimeCount];
  // The count itself while it fits in 63 bits. It never falls: 2R − Last[c] ≥ R, since
  // Last[c] was the count before an earlier letter.
  std::uint64_t small;
  bool fits;
};

Residues PlainResidues(std::string_view word) {
  Residues r{};
  std::uint64_t last[kPrimeCount][256] = {};
  std::uint64_t last_small[256] = {};
  for (std::size_t p = 0; p < kPrimeCount; ++p) r.mod[p] = 1;
  r.small = 1;
  r.fits = true;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (const char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    for (std::size_t p = 0; p < kPrimeCount; ++p) {
      const std::uint64_t before = r.mod[p];
      // Below 2^62 each, so 2R + prime fits in 64 bits.
      r.mod[p] = (2 * before + kPrimes[p] - last[p][c]) % kPrimes[p];
      last[p][c] = before;
    }
    if (r.fits) {
      const std::uint64_t before = r.small;
      if (before > (kMax + last_small[c]) / 2) {
        r.fits = false;
      } else {
        r.small = 2 * before - last_small[c];
        last_small[c] = before;
      }
    }
  }
  return r;
}

std::uint64_t Mod(const BigNumber& number, std::uint64_t prime) {
  platform::WideUint r = 0;
  for (const std::int32_t limb : number) {
    r = (r * static_cast<unsigned>(LimbBase) + static_cast<unsigned>(limb)) % prime;
  }
  return static_cast<std::uint64_t>(r);
}

void CheckAgainstResidues(const BigNumber& count, std::size_t n, const Residues& expected) {
  FUZZ_CHECK(count.size() == BigCountWidth(n));
  for (const std::int32_t limb : count) FUZZ_CHECK(limb >= 0 && limb < LimbBase);
  for (std::size_t p = 0; p < kPrimeCount; ++p)
    FUZZ_CHECK(Mod(count, kPrimes[p]) == expected.mod[p]);
}

void CheckSmallCount(std::string_view word, const Residues& expected) {
  try {
    const auto count = CountSubsequences(word);
    FUZZ_CHECK(expected.fits && count >= 0 && static_cast<std::uint64_t>(count) == expected.small);
  } catch (const platform::ERangeError&) {
    FUZZ_CHECK(!expected.fits);  // refused only beyond the 64-bit range
  }
}

// Progress reports that check what the count promises: for more than 1000 letters the
// maximum n once, before rising positions above 1000 and at most n; nothing for fewer.
class ProgressCheck {
 public:
  explicit ProgressCheck(std::size_t n) : n_(static_cast<std::int64_t>(n)) {}
  TCountProgress Callbacks() {
    return {[this](std::int64_t max) {
              FUZZ_CHECK(n_ > 1000 && max == n_ && !max_seen_);
              max_seen_ = true;
            },
            [this](std::int64_t position) {
              FUZZ_CHECK(max_seen_ && position > last_ && position > 1000 && position <= n_);
              last_ = position;
            }};
  }
  void CheckDone() const { FUZZ_CHECK(max_seen_ == (n_ > 1000)); }

 private:
  std::int64_t n_;
  bool max_seen_ = false;
  std::int64_t last_ = 0;
};

std::size_t DifferentLetters(std::string_view word) {
  bool seen[256] = {};
  std::size_t different = 0;
  for (const char ch : word) {
    bool& s = seen[static_cast<unsigned char>(ch)];
    if (!s) ++different;
    s = true;
  }
  return different;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Recipe recipe = BuildWord(data, size);
  const std::string_view word = recipe.word;
  const Residues residues = PlainResidues(word);
  CheckSmallCount(word, residues);
  const bool tree = DifferentLetters(word) <= kTreeLetters;
  if (word.size() > kShortLetters) {
    const Way& way = recipe.way;
    const TCountMethod method =
        way.method == TCountMethod::kProductTree && !tree ? TCountMethod::kChoose : way.method;
    ProgressCheck progress(word.size());
    CheckAgainstResidues(
        CountSubsequencesBig(word, progress.Callbacks(), {way.threads, way.kernel, method}),
        word.size(), residues);
    progress.CheckDone();
    return 0;
  }
  const std::string expected = PlainCount(word);
  if (word.size() <= 14) FUZZ_CHECK(std::to_string(SubsequenceSetSize(word)) == expected);
  for (const TCountMethod method : kMethods) {
    if (method == TCountMethod::kProductTree && !tree) continue;
    for (const TCountKernel kernel : kKernels) {
      for (const int threads : {1, 2}) {
        ProgressCheck progress(word.size());
        const BigNumber count =
            CountSubsequencesBig(word, progress.Callbacks(), {threads, kernel, method});
        progress.CheckDone();
        CheckAgainstResidues(count, word.size(), residues);
        FUZZ_CHECK(BigToStr(count) == expected);
      }
    }
  }
  return 0;
}
