#pragma once
// The pieces of the string list's sort (string_sort.cpp) that are ICU's: its sort keys,
// their first bytes as a number, the buckets' boundaries, and the search for copies of an
// entry. What does not depend on ICU is in key_bucket_sort.h.

#include <unicode/ucol.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/string_list.h"

namespace platform::sort_keys {

// Sort keys besides one and a half bytes a character: level separators and terminator.
constexpr std::size_t kKeyBytesPerEntry = 4;
// Zero bytes kept after the last key, so that eight key bytes can always be loaded.
constexpr std::size_t kKeyPadding = 8;

inline std::size_t KeyEstimate(std::size_t count, std::size_t bytes) {
  return bytes + bytes / 2 + count * kKeyBytesPerEntry;
}

// The table slots of the search for copies: the slot's hash bits above, entry index + 1
// below, 0 while free.
constexpr std::size_t kSlotBytes = sizeof(std::uint64_t);
inline std::size_t TableSlots(std::size_t count) { return std::bit_ceil(count + count / 3 + 16); }

// The entry's bytes in UTF-16, for the collator.
void ToUtf16(std::string_view text, std::u16string& out);

// The sort key of one entry, without its terminating zero.
std::string SortKey(const UCollator* collator, std::string_view entry);

// The boundaries between the buckets of a sort on several threads, taken from a sample
// of entries: the bucket of an entry is the number of boundaries at or below it in the
// order (keys, then bytes).
class Splitters {
 public:
  Splitters() = default;
  // `buckets` - 1 boundaries at equal steps through the sample, in order.
  Splitters(const UCollator* collator, const std::vector<std::string_view>& sample,
            std::size_t buckets);

  // The bucket of `entry`, whose key is `key` and its first eight bytes `prefix`. The
  // boundaries with a smaller prefix are counted without a branch (which way each step
  // goes is a coin toss); those with the same prefix, few if any, are compared whole.
  // `guess` is tried first, in two comparisons that mostly go the same way: the previous
  // entry's bucket, as entries that come close to their order (the arrangement lister's
  // walk meets its words in byte order, the order of most words' letters) mostly share it.
  std::size_t Bucket(const std::uint8_t* key, std::uint64_t prefix, std::string_view entry,
                     std::size_t guess) const {
    const std::size_t boundaries = prefixes_.size();
    if ((guess == 0 || prefixes_[guess - 1] < prefix) &&
        (guess == boundaries || prefix < prefixes_[guess])) {
      return guess;
    }
    const std::uint64_t* first = prefixes_.data();
    const std::uint64_t* base = first;
    std::size_t size = prefixes_.size();
    if (size == 0) return 0;
    while (size > 1) {
      const std::size_t half = size / 2;
      base = base[half - 1] < prefix ? base + half : base;
      size -= half;
    }
    std::size_t low = static_cast<std::size_t>(base - first) + (*base < prefix ? 1 : 0);
    for (; low < prefixes_.size() && prefixes_[low] == prefix; ++low) {
      const int c = std::strcmp(reinterpret_cast<const char*>(key), keys_[low].c_str());
      if (c < 0 || (c == 0 && entry < entries_[low])) break;
    }
    return low;
  }

 private:
  std::vector<std::uint64_t> prefixes_;
  std::vector<std::string> keys_;
  std::vector<std::string_view> entries_;
};

// Eight key bytes from `key` on as a big-endian number, the bytes after the key's
// terminating zero taken as zero: numbers compare as the bytes do. Eight bytes can be
// read from anywhere up to the terminator (see kKeyPadding).
inline std::uint64_t KeyPrefix(const std::uint8_t* key) {
  std::uint64_t x;
  std::memcpy(&x, key, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  // The lowest flagged byte is the first zero byte (flags above it may be false).
  const std::uint64_t zeros = (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
  if (zeros != 0) {
    const int keep = std::countr_zero(zeros) + 1;
    if (keep < 64) x &= (std::uint64_t{1} << keep) - 1;
  }
  return __builtin_bswap64(x);
}

inline std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

inline std::uint64_t Hash(std::string_view s) {
  std::uint64_t h = Mix(s.size() + 0x9E3779B97F4A7C15u);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    h = Mix(h ^ word);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, s.data() + i, s.size() - i);
  return Mix(h ^ tail);
}

// Memory taken from the system and given back as soon as it is released. The allocator
// would keep freed blocks of a few megabytes for reuse, still resident, beside the sorted
// list that is written after the keys are gone.
class PageBuffer {
 public:
  explicit PageBuffer(std::size_t bytes);
  ~PageBuffer();
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(PageBuffer&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(data_, other.data_);
    return *this;
  }

  std::uint8_t* get() const { return data_; }

 private:
  std::size_t bytes_;
  std::uint8_t* data_;
};

// Sort keys of a chunk's distinct entries, one after another, each ending in its zero
// byte. The storage is left uninitialised: clearing it would make all of the estimate
// resident, and resizing a vector for every key would clear its rest each time.
class KeyStore {
 public:
  explicit KeyStore(std::size_t estimate) : capacity_(estimate + kKeyPadding), keys_(capacity_) {}

  // Makes the key of `text` and returns its offset.
  std::uint32_t Make(const UCollator* collator, const std::u16string& text);

  const std::uint8_t* At(std::uint32_t offset) const { return keys_.get() + offset; }
  /// The bytes written, the padding after the last key included.
  std::size_t Used() const { return used_ + kKeyPadding; }

 private:
  // The estimate was short: the old and the new storage exist together while growing.
  void Grow(std::size_t need);

  std::size_t capacity_;
  PageBuffer keys_;
  std::size_t used_ = 0;
};

// copies[i]: how often entry i of `list` occurs, counted at its first copy found; 0 for
// the others. The entries are searched in `chunks` chunks of 2^chunk_shift entries, on up
// to `threads` threads.
void CountCopies(const TStringList& list, std::size_t chunks, int chunk_shift, unsigned threads,
                 TBuffer<std::uint32_t>& copies);

}  // namespace platform::sort_keys
