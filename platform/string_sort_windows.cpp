// The string list's sort on Windows, in the system's order (sort_order_windows.cpp).
// Calling CompareString for every comparison converts and weighs both entries anew each
// time (some 30 µs a comparison under Wine). The list's sort makes each entry's sort key
// once instead (LCMapString with LCMAP_SORTKEY and the same flags: keys compare byte by
// byte as the strings compare), on several threads, chunk by chunk. The keys are then
// split by a sample of them into buckets that follow one another in the order, each
// bucket sorted on its own, eight key bytes at a time, and written out in turn.

#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/key_bucket_sort.h"
#include "platform/memory.h"
#include "platform/sort_order_windows.h"
#include "platform/string_list.h"
#include "platform/threads.h"

namespace platform {

namespace {

using namespace key_bucket_sort;

// What each thread takes beside the keys and records: an entry's UTF-16 text, its share
// of the bucket counts, the allocator's blocks for them.
constexpr std::size_t kSortThreadBytes = std::size_t{256} << 10;

// Keys of letters take two bytes a character for the first level and up to one for the
// accents; separators and the terminator come on top. Longer keys (ß weighs as two
// letters, punctuation has weights of its own) are checked as they are made.
// In 64 bits on every system: cut to a 32-bit size_t, a large need would look small.
std::uint64_t KeyEstimate(std::uint64_t count, std::uint64_t bytes) {
  return 3 * bytes + 8 * count;
}

const std::array<wchar_t, 256>& Wide() {
  static const std::array<wchar_t, 256> table = [] {
    std::array<wchar_t, 256> wide{};
    for (std::size_t b = 0; b < wide.size(); ++b)
      wide[b] = static_cast<wchar_t>(Cp1252ToUnicode(static_cast<unsigned char>(b)));
    return wide;
  }();
  return table;
}

// Eight bytes of a key of `length` bytes from `depth` on, as a big-endian number, zeros
// past its end.
std::uint64_t KeyPrefix(const std::uint8_t* key, std::size_t length, std::size_t depth) {
  std::uint64_t x = 0;
  if (depth < length) std::memcpy(&x, key + depth, std::min<std::size_t>(8, length - depth));
  return __builtin_bswap64(x);
}

}  // namespace

class TStringList::TSorter {
 public:
  TSorter(const TStringList& list, const TSortOrder& order, unsigned threads)
      : list_(list),
        order_(order),
        n_(list.Count()),
        threads_(threads),
        buckets_(BucketCount(threads)) {
    std::size_t chunks = threads == 1 ? 1 : threads * kChunksPerThread;
    chunks = std::max(chunks, SizeInMemory(KeyEstimate(n_, list.Bytes()) / kChunkKeyBytes + 1));
    chunk_size_ = (n_ + chunks - 1) / chunks;
    chunks_ = (n_ + chunk_size_ - 1) / chunk_size_;
  }

  // The entries in order into `bytes`/`offsets`.
  template <typename Offset>
  void Run(TBuffer<char>& bytes, TBuffer<Offset>& offsets) {
    MakeKeys();
    ChooseSplitters();
    LayOut();
    SortBuckets(*this, layout_, threads_);
    keys_ = {};
    key_end_ = {};
    bucket_of_ = {};
    Write(*this, list_, layout_, threads_, bytes, offsets);
  }

  // How the shared part of the sort (key_bucket_sort.h) reads the keys. Every entry has
  // its record, copies too.
  std::uint64_t Prefix(std::uint32_t index, std::size_t depth) const {
    return KeyPrefix(Key(index), KeyLength(index), depth);
  }
  bool Ends(const SortRecord* run, const SortRecord* run_end, std::size_t next) const {
    return std::any_of(run, run_end,
                       [&](const SortRecord& r) { return KeyLength(r.index) <= next; });
  }
  void PrefetchKeys(const SortRecord* r, const SortRecord* run_end, std::size_t next) const {
    if (run_end - r > 8) __builtin_prefetch(Key(r[8].index) + next);
  }
  // Keys, then entries, from `depth` key bytes on, where the keys agree before it.
  bool Before(std::size_t a, std::size_t b, std::size_t depth = 0) const {
    const std::size_t la = KeyLength(a);
    const std::size_t lb = KeyLength(b);
    const std::size_t common = std::min(la, lb);
    const int c = common > depth ? std::memcmp(Key(a) + depth, Key(b) + depth, common - depth) : 0;
    if (c != 0) return c < 0;
    if (la != lb) return la < lb;
    return list_[a] < list_[b];
  }
  std::uint32_t Copies(std::uint32_t /*index*/) const { return 1; }
  void PrefetchEntry(std::uint32_t /*index*/) const {}

 private:
  std::pair<std::size_t, std::size_t> Chunk(std::size_t c) const {
    return {c * chunk_size_, std::min(n_, (c + 1) * chunk_size_)};
  }
  std::size_t KeyBegin(std::size_t i) const { return i % chunk_size_ == 0 ? 0 : key_end_[i - 1]; }
  const std::uint8_t* Key(std::size_t i) const {
    return keys_[i / chunk_size_].data() + KeyBegin(i);
  }
  std::size_t KeyLength(std::size_t i) const { return key_end_[i] - KeyBegin(i); }

  // Each chunk's keys one after another. The empty entry has an empty key, before every
  // other: the system's functions take no empty string.
  void MakeKeys() {
    keys_.resize(chunks_);
    key_end_.resize(n_);
    ForEachItem(chunks_, threads_, [&](std::size_t c) {
      const auto [begin, end] = Chunk(c);
      TBuffer<std::uint8_t>& keys = keys_[c];
      keys.resize(SizeInMemory(KeyEstimate(end - begin, list_.Offset(end) - list_.Offset(begin))));
      const std::array<wchar_t, 256>& wide = Wide();
      std::wstring text;
      std::size_t used = 0;
      for (std::size_t i = begin; i < end; ++i) {
        const std::string_view entry = list_[i];
        text.resize(entry.size());
        for (std::size_t k = 0; k < entry.size(); ++k)
          text[k] = wide[static_cast<unsigned char>(entry[k])];
        while (!entry.empty()) {
          const int room = static_cast<int>(std::min<std::size_t>(keys.size() - used, INT_MAX));
          // For sort keys the destination is bytes and its size counts bytes.
          const int made = LCMapStringEx(order_.LocaleName(), LCMAP_SORTKEY | kSortFlags,
                                         text.data(), static_cast<int>(text.size()),
                                         reinterpret_cast<wchar_t*>(keys.data() + used), room,
                                         nullptr, nullptr, 0);
          if (made > 0) {
            used += static_cast<std::size_t>(made);
            break;
          }
          DWORD error = GetLastError();
          int need = 0;
          if (error == ERROR_INSUFFICIENT_BUFFER) {
            need = LCMapStringEx(order_.LocaleName(), LCMAP_SORTKEY | kSortFlags, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
            if (need <= 0) error = GetLastError();
          }
          if (need <= 0) {
            throw Exception("Sortierschlüssel nicht erstellt: Windows-Fehler " +
                            std::to_string(error));
          }
          // The estimate was short: the old and the new storage exist together.
          const std::uint64_t grown = std::max<std::uint64_t>(
              keys.size() + keys.size() / 2, std::uint64_t{used} + static_cast<unsigned>(need));
          if (grown > UINT32_MAX) throw EOutOfMemory();
          RequireMemory(grown);
          keys.resize(SizeInMemory(grown));
        }
        key_end_[i] = static_cast<std::uint32_t>(used);
      }
    });
  }

  // Bucket boundaries: entries at equal steps through a sorted sample.
  void ChooseSplitters() {
    if (buckets_ == 1) return;
    std::vector<std::size_t> sample(buckets_ * kSamplesPerBucket);
    std::uint64_t random = 0x2545F4914F6CDD1Du;
    for (std::size_t& i : sample) {
      random = random * 6364136223846793005u + 1442695040888963407u;
      i = static_cast<std::size_t>((random >> 33) % n_);
    }
    std::sort(sample.begin(), sample.end(),
              [&](std::size_t a, std::size_t b) { return Before(a, b); });
    for (std::size_t b = 1; b < buckets_; ++b)
      splitters_.push_back(sample[b * sample.size() / buckets_]);
  }

  // Each entry's bucket (the boundaries at or below it), then the records laid out bucket
  // after bucket, those of chunk c within a bucket after those of the chunks before it.
  void LayOut() {
    std::vector<std::size_t> counts(chunks_ * buckets_);
    std::vector<std::size_t> bytes(chunks_ * buckets_);
    if (buckets_ > 1) bucket_of_.resize(n_);
    ForEachItem(chunks_, threads_, [&](std::size_t c) {
      const auto [begin, end] = Chunk(c);
      for (std::size_t i = begin; i < end; ++i) {
        std::size_t b = 0;
        if (buckets_ > 1) {
          const auto above = std::upper_bound(
              splitters_.begin(), splitters_.end(), i,
              [&](std::size_t entry, std::size_t boundary) { return Before(entry, boundary); });
          b = static_cast<std::size_t>(above - splitters_.begin());
          bucket_of_[i] = static_cast<std::uint8_t>(b);
        }
        ++counts[c * buckets_ + b];
        bytes[c * buckets_ + b] += list_[i].size();
      }
    });
    std::vector<std::size_t> at = layout_.LayOut(counts, chunks_, buckets_);
    layout_.entries.assign(buckets_, 0);
    layout_.bytes.assign(buckets_, 0);
    for (std::size_t b = 0; b < buckets_; ++b) {
      layout_.entries[b] = layout_.begin[b + 1] - layout_.begin[b];
      for (std::size_t c = 0; c < chunks_; ++c) layout_.bytes[b] += bytes[c * buckets_ + b];
    }
    ForEachItem(chunks_, threads_, [&](std::size_t c) {
      const auto [begin, end] = Chunk(c);
      for (std::size_t i = begin; i < end; ++i) {
        const std::size_t b = buckets_ > 1 ? bucket_of_[i] : 0;
        layout_.records[at[c * buckets_ + b]++] = {KeyPrefix(Key(i), KeyLength(i), 0),
                                                   static_cast<std::uint32_t>(i)};
      }
    });
  }

  const TStringList& list_;
  const TSortOrder& order_;
  const std::size_t n_;
  const unsigned threads_;
  const std::size_t buckets_;
  std::size_t chunks_;
  std::size_t chunk_size_;
  std::vector<TBuffer<std::uint8_t>> keys_;
  TBuffer<std::uint32_t> key_end_;  // where entry i's key ends in its chunk's keys
  std::vector<std::size_t> splitters_;
  TBuffer<std::uint8_t> bucket_of_;  // entry i's bucket, while the records are laid out
  Buckets layout_;
};

std::uint64_t TStringList::SortMemory(std::uint64_t count, std::uint64_t bytes,
                                      TEntries /*entries*/) {
  // Keys, their ends, buckets and records for every entry; then the records and the list
  // in its new order. The threads' stacks and their own working memory stand beside all
  // of it.
  const std::uint64_t keys = KeyEstimate(count, bytes) + count * (sizeof(std::uint32_t) + 1);
  const std::uint64_t records = count * sizeof(SortRecord);
  const unsigned threads = count < 2 ? 1 : SortThreads(count);
  const std::uint64_t per_thread = HelperThreadsMemory(threads) + threads * kSortThreadBytes;
  return records + std::max(keys, ListMemory(count, bytes)) + per_thread;
}

void TStringList::Sort(const std::string& locale, TEntries entries) {
  Sort(TSortOrder(locale), entries);
}

// Copies get keys of their own and stand together as equal keys and bytes: searching
// for them first would save little of what the keys cost here.
void TStringList::Sort(const TSortOrder& order, TEntries /*entries*/) {
  const std::size_t n = Count();
  if (n < 2) return;
  RequireMemory(SortMemory(n, Bytes()));
  // Records hold 32-bit indices.
  if (n >= UINT32_MAX) throw EOutOfMemory();
  TSorter sorter(*this, order, SortThreads(n));
  TBuffer<char> bytes;
  if (wide_.empty()) {
    TBuffer<std::uint32_t> offsets;
    sorter.Run(bytes, offsets);
    narrow_ = std::move(offsets);
  } else {
    TBuffer<std::uint64_t> offsets;
    sorter.Run(bytes, offsets);
    wide_ = std::move(offsets);
  }
  bytes_ = std::move(bytes);
}

}  // namespace platform
