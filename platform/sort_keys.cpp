/*
 * Turns single-byte text into UTF-16 and then into ICU sort keys, and counts equal entries without
 * sorting them. ToUtf16 comes before both the key making and the direct comparison. Splitters
 * sorts a sample by key to find bucket bounds, KeyStore packs keys one after another into a
 * growing PageBuffer, and CountCopies lets several threads share one hash table through atomic
 * slots. Where the collator sees no difference, the splitters' order and Compare both fall back on
 * the raw bytes.
 */
#include "platform/sort_keys.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/large_pages.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace platform::sort_keys {

namespace {

// Built on the first call; the static's initialisation is thread-safe, and later calls only read
// it.
const std::array<char16_t, 256>& Unicode() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> unicode{};
    for (std::size_t b = 0; b < unicode.size(); ++b) {
      unicode[b] = static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(b)));
    }
    return unicode;
  }();
  return table;
}

}  // namespace

// Each byte becomes exactly one UTF-16 unit, so the lengths match. What `out` held before is
// overwritten.
void ToUtf16(std::string_view text, std::u16string& out) {
  const std::array<char16_t, 256>& unicode = Unicode();
  out.resize(text.size());
  for (std::size_t c = 0; c < text.size(); ++c)
    out[c] = unicode[static_cast<unsigned char>(text[c])];
}

std::string SortKey(const UCollator* collator, std::string_view entry) {
  std::u16string text;
  ToUtf16(entry, text);
  std::string key(KeyEstimate(1, text.size()) * 4, '\0');
  for (;;) {
    // ICU returns the size the whole key needs, terminator included, even when the buffer is too
    // short, so a second round with that size suffices. A result of 0 ends as an empty key, as the
    // max below keeps the subtraction from wrapping.
    const auto need = static_cast<std::size_t>(ucol_getSortKey(
        collator, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
        reinterpret_cast<std::uint8_t*>(key.data()), static_cast<int32_t>(key.size())));
    const bool whole = need <= key.size();
    // Without its terminator once it is whole.
    key.resize(whole ? std::max<std::size_t>(need, 1) - 1 : need);
    if (whole) return key;
  }
}

Splitters::Splitters(const UCollator* collator, const std::vector<std::string_view>& sample,
                     std::size_t buckets) {
  struct Sample {
    std::string key;
    std::string_view entry;
  };
  std::vector<Sample> samples;
  for (const std::string_view entry : sample) samples.push_back({SortKey(collator, entry), entry});
  // std::string compares characters as unsigned bytes, which is the order ICU sort keys are made
  // for.
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
    return a.key != b.key ? a.key < b.key : a.entry < b.entry;
  });
  std::vector<std::uint8_t> padded;
  for (const Sample& s : samples)
    padded.resize(std::max(padded.size(), s.key.size() + kKeyPadding));
  for (std::size_t b = 1; b < buckets && !samples.empty(); ++b) {
    // Takes evenly spaced samples: 100 samples and 4 buckets give indexes 25, 50 and 75, one
    // splitter fewer than buckets. An empty sample gives none, and repeated samples can give equal
    // splitters.
    const Sample& at = samples[b * samples.size() / buckets];
    at.key.copy(reinterpret_cast<char*>(padded.data()), at.key.size());
    // The buffer is reused, so the bytes behind a short key may still be those of a longer one
    // before it.
    std::memset(padded.data() + at.key.size(), 0, kKeyPadding);
    prefixes_.push_back(KeyPrefix(padded.data()));
    keys_.push_back(at.key);
    entries_.push_back(at.entry);
  }
}

// mmap refuses a length of 0, hence at least one byte.
PageBuffer::PageBuffer(std::size_t bytes) : bytes_(std::max<std::size_t>(bytes, 1)) {
  void* pages = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw EOutOfMemory();
  data_ = static_cast<std::uint8_t*>(pages);
}

PageBuffer::~PageBuffer() { munmap(data_, bytes_); }

// Appends the key at used_ and returns its offset, which stays valid when Grow moves the buffer; a
// pointer into it would not. Unlike SortKey, the stored key keeps its terminator. The zero padding
// is not counted in used_, so the next key overwrites it. capacity_ must be at least used_ +
// kKeyPadding on entry, or `room` wraps around.
std::uint32_t KeyStore::Make(const UCollator* collator, const std::u16string& text) {
  const std::size_t at = used_;
  for (;;) {
    const std::size_t room = capacity_ - used_ - kKeyPadding;
    const auto need = static_cast<std::size_t>(ucol_getSortKey(
        collator, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
        keys_.get() + used_, static_cast<int32_t>(std::min<std::size_t>(room, INT32_MAX))));
    if (need <= room) {
      used_ += need;
      break;
    }
    Grow(need);
  }
  std::memset(keys_.get() + used_, 0, kKeyPadding);
  return static_cast<std::uint32_t>(at);
}

void KeyStore::Grow(std::size_t need) {
  // Grows by half, or further for a long key: with capacity 800, 700 used and 600 needed, the
  // second term wins with 1400 plus the padding. Either way the retry in Make has room.
  const std::size_t capacity =
      std::max(capacity_ + capacity_ / 2, used_ + need + kKeyPadding + capacity_ / 8);
  // Make returns offsets as 32-bit numbers, so the buffer must not outgrow them.
  if (capacity > UINT32_MAX) throw EOutOfMemory();
  RequireMemory(capacity);
  PageBuffer grown(capacity);
  std::memcpy(grown.get(), keys_.get(), used_);
  keys_ = std::move(grown);
  capacity_ = capacity;
}

// Afterwards one entry of each group of equals holds the group's size and the others hold 0. With
// several threads the holder is whichever entry claimed the slot first, not necessarily the lowest
// index. The chunks together must cover the list.
void CountCopies(const TStringList& list, std::size_t chunks, int chunk_shift, unsigned threads,
                 TBuffer<std::uint32_t>& copies) {
  const std::size_t n = list.Count();
  const std::size_t chunk_size = std::size_t{1} << chunk_shift;
  copies.assign(n, 0);
  TBuffer<std::uint64_t> table(TableSlots(n));
  // Lookups go all over the table: on small pages most of them would miss the address
  // cache.
  AdviseLargePages(table.data(), table.size() * sizeof table[0]);
  // The mask stands in for a modulo, so the slot count has to be a power of two.
  const std::size_t mask = table.size() - 1;
  const std::size_t stripe = (table.size() + chunks - 1) / chunks;
  // Zero means a free slot, so the whole table must be cleared before the first lookup.
  ForEachItem(chunks, threads, [&](std::size_t c) {
    const std::size_t begin = std::min(table.size(), c * stripe);
    std::fill(table.data() + begin, table.data() + std::min(table.size(), begin + stripe), 0);
  });
  ForEachItem(chunks, threads, [&](std::size_t c) {
    const std::size_t begin = c * chunk_size;
    const std::size_t end = std::min(n, (c + 1) * chunk_size);
    // The slots are far apart: the hashes of a few entries ahead are taken first and
    // their slots fetched while the earlier ones are looked at.
    constexpr std::size_t kAhead = 16;
    std::array<std::uint64_t, kAhead> hashes;
    for (std::size_t i = begin; i < std::min(end, begin + kAhead); ++i) {
      hashes[i % kAhead] = Hash(list[i]);
      __builtin_prefetch(&table[hashes[i % kAhead] & mask]);
    }
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint64_t hash = hashes[i % kAhead];
      if (i + kAhead < end) {
        // The ring reuses the place just read: i and i + 16 have the same remainder.
        hashes[i % kAhead] = Hash(list[i + kAhead]);
        __builtin_prefetch(&table[hashes[i % kAhead] & mask]);
      }
      const std::string_view entry = list[i];
      const std::uint64_t tag = hash >> 32;
      // The upper half holds hash bits, the lower the index plus one, so even entry 0 with a zero
      // tag differs from a free slot. Indexes must therefore fit 32 bits.
      const std::uint64_t mine = (tag << 32) | (i + 1);
      std::size_t first = i;
      for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        std::atomic_ref<std::uint64_t> slot(table[at]);
        std::uint64_t seen = slot.load(std::memory_order_relaxed);
        // A lost race leaves the winner's value in `seen`, which is then compared as usual, so
        // equal entries racing for a slot still meet. The strong form matters: a spurious failure
        // would leave `seen` at 0 and its index would wrap.
        if (seen == 0 && slot.compare_exchange_strong(seen, mine)) break;
        const std::size_t other = (seen & 0xFFFFFFFFu) - 1;
        // The tag spares reading most differing entries; the text decides. Otherwise the probe
        // moves on one slot.
        if ((seen >> 32) == tag && list[other] == entry) {
          first = other;
          break;
        }
      }
      std::atomic_ref<std::uint32_t>(copies[first]).fetch_add(1, std::memory_order_relaxed);
    }
  });
}

}  // namespace platform::sort_keys

namespace platform {

TSortOrder::TSortOrder(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open(locale.c_str(), &status);
  // A locale ICU merely replaces by a fallback gives a warning, not a failure, and passes. The
  // destructor does not run when a constructor throws, so the collator is closed here.
  if (U_FAILURE(status)) {
    ucol_close(collator_);
    throw Exception("Sortierung nicht verfügbar: " + locale);
  }
  // Accents count at this strength, but case does not.
  ucol_setStrength(collator_, UCOL_SECONDARY);
}

TSortOrder::~TSortOrder() { ucol_close(collator_); }

// Returns 0 only for identical bytes: "Apfel" and "apfel" tie in the collator, then 0x41 sorts
// before 0x61. Only the sign is meaningful, as the byte comparison may return other values than -1
// and 1.
int TSortOrder::Compare(std::string_view a, std::string_view b) const {
  std::u16string ua;
  std::u16string ub;
  sort_keys::ToUtf16(a, ua);
  sort_keys::ToUtf16(b, ub);
  const UCollationResult result = ucol_strcoll(
      collator_, reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
      reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()));
  if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  return a.compare(b);
}

}  // namespace platform
