// The string list's sort. An ICU sort key is made once for each distinct entry, and the
// records (eight key bytes and the entry's index) are sorted, eight key bytes at a time.
// A long list is sorted in parts on several threads: the distinct entries are found
// first (copies of one entry are common: a word with repeated letters lists each of its
// subsequences many times), then split by a sample of them into buckets that follow one
// another in the order, and the buckets are sorted each on its own and written out in
// turn, each entry as often as it occurs. The order is total (equal keys are ordered by
// bytes), so the result does not depend on the split or on the threads.

#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/errors.h"
#include "platform/key_bucket_sort.h"
#include "platform/large_pages.h"
#include "platform/memory.h"
#include "platform/sort_keys.h"
#include "platform/string_list.h"
#include "platform/threads.h"

namespace platform {

namespace {

using namespace key_bucket_sort;
using namespace sort_keys;

}  // namespace

class TStringList::TSorter {
 public:
  TSorter(const TStringList& list, const TSortOrder& order, TEntries entries, unsigned threads)
      : list_(list),
        order_(order),
        n_(list.Count()),
        distinct_(entries == TEntries::kDistinct),
        threads_(threads),
        chunks_(threads == 1 ? 1 : threads * kChunksPerThread),
        buckets_(BucketCount(threads)) {
    chunks_ = std::max(chunks_, KeyEstimate(n_, list.Bytes()) / kChunkKeyBytes + 1);
    // A power of two, so that finding an entry's chunk is a shift: on one thread as few
    // chunks as the keys allow, on several at least as many as wanted.
    chunk_shift_ = static_cast<int>(
        chunks_ == 1 || threads == 1 ? std::bit_width((n_ + chunks_ - 1) / chunks_ - 1)
                                     : std::bit_width(std::max<std::size_t>(1, n_ / chunks_)) - 1);
    chunk_size_ = std::size_t{1} << chunk_shift_;
    chunks_ = (n_ + chunk_size_ - 1) / chunk_size_;
  }

  // The distinct entries in order, each as often as it occurs, into `bytes`/`offsets`.
  template <typename Offset>
  void Run(TBuffer<char>& bytes, TBuffer<Offset>& offsets) {
    FindCopies();
    ChooseSplitters();
    MakeKeys();
    SortBuckets(*this, layout_, threads_);
    std::vector<TDyingBlock> keys{{key_at_.data(), key_at_.size() * sizeof(std::uint32_t)},
                                  {bucket_of_.data(), bucket_of_.size()}};
    for (const std::unique_ptr<KeyStore>& store : keys_)
      keys.push_back({store->At(0), store->Used()});
    ReleasePages(keys, threads_);
    keys_.clear();
    key_at_ = TBuffer<std::uint32_t>();
    bucket_of_ = TBuffer<std::uint8_t>();
    Write(*this, list_, layout_, threads_, bytes, offsets);
  }

  // The records and the entries in their old order are done with once the new order is
  // written.
  void ReleaseOld(const void* offsets, std::size_t offset_bytes) const {
    ReleasePages({{layout_.records.data(), layout_.records.size() * sizeof(SortRecord)},
                  {offsets, offset_bytes},
                  {list_.bytes_.data(), list_.bytes_.size()}},
                 threads_);
  }

  // How the shared part of the sort (key_bucket_sort.h) reads the keys.
  std::uint32_t Copies(std::size_t i) const { return distinct_ ? 1 : copies_[i]; }
  std::uint64_t Prefix(std::uint32_t index, std::size_t depth) const {
    return KeyPrefix(Key(index) + depth);
  }
  // A key ends in its only zero byte, so a prefix holding one ends the key: the run's
  // keys are equal, and so are ordered by their entries' bytes.
  bool Ends(const SortRecord* run, const SortRecord* /*run_end*/, std::size_t /*next*/) const {
    return (run->prefix & 0xFF) == 0;
  }
  bool Before(std::uint32_t a, std::uint32_t b, std::size_t /*next*/) const {
    return list_[a] < list_[b];
  }
  void PrefetchKeys(const SortRecord* r, const SortRecord* run_end, std::size_t next) const {
    // The keys are far apart: each is fetched a few records ahead, its offset before.
    if (run_end - r > 16) __builtin_prefetch(&key_at_[r[16].index]);
    if (run_end - r > 8) __builtin_prefetch(Key(r[8].index) + next);
  }
  // An entry's offset and count, fetched before its bytes.
  void PrefetchEntry(std::size_t index) const {
    if (list_.wide_.empty()) {
      __builtin_prefetch(&list_.narrow_[index]);
    } else {
      __builtin_prefetch(&list_.wide_[index]);
    }
    if (!distinct_) __builtin_prefetch(&copies_[index]);
  }

 private:
  std::pair<std::size_t, std::size_t> Chunk(std::size_t c) const {
    return {c * chunk_size_, std::min(n_, (c + 1) * chunk_size_)};
  }

  // copies_[i]: how often entry i occurs, counted at its first copy found; 0 for the
  // others. Not searched for entries known to be distinct.
  void FindCopies() {
    if (!distinct_) CountCopies(list_, chunks_, chunk_shift_, threads_, copies_);
  }

  // Bucket boundaries from a sample of distinct entries.
  void ChooseSplitters() {
    if (buckets_ == 1) return;
    // Distinct entries at random ranks: their number first, then the chosen ones.
    const std::size_t distinct =
        distinct_ ? n_
                  : n_ - static_cast<std::size_t>(std::count(copies_.begin(), copies_.end(), 0u));
    std::vector<std::size_t> ranks(buckets_ * kSamplesPerBucket);
    std::uint64_t random = 0x2545F4914F6CDD1Du;
    for (std::size_t& rank : ranks) {
      random = random * 6364136223846793005u + 1442695040888963407u;
      rank = (random >> 33) % distinct;
    }
    std::sort(ranks.begin(), ranks.end());
    std::vector<std::size_t> chosen;
    chosen.reserve(ranks.size());
    if (distinct_) chosen = ranks;
    for (std::size_t i = 0, rank = 0, r = 0; !distinct_ && i < n_ && r < ranks.size(); ++i) {
      if (copies_[i] == 0) continue;
      for (; r < ranks.size() && ranks[r] == rank; ++r) chosen.push_back(i);
      ++rank;
    }
    std::vector<std::string_view> samples;
    for (const std::size_t i : chosen) samples.push_back(list_[i]);
    splitters_ = Splitters(order_.Collator(), samples, buckets_);
  }

  const std::uint8_t* Key(std::size_t index) const {
    return keys_[index >> chunk_shift_]->At(key_at_[index]);
  }

  // Keys of the distinct entries, then their records laid out bucket after bucket.
  void MakeKeys() {
    key_at_.resize(n_);
    keys_.resize(chunks_);
    if (buckets_ > 1) bucket_of_.resize(n_);
    std::vector<std::size_t> counts(chunks_ * buckets_);
    ForEachItem(chunks_, threads_, [&](std::size_t c) {
      const auto [begin, end] = Chunk(c);
      std::size_t count = 0;
      std::size_t bytes = 0;
      for (std::size_t i = begin; i < end; ++i) {
        if (Copies(i) != 0) ++count, bytes += list_[i].size();
      }
      std::unique_ptr<UCollator, decltype(&ucol_close)> collator(nullptr, &ucol_close);
      UErrorCode status = U_ZERO_ERROR;
      collator.reset(ucol_clone(order_.Collator(), &status));
      if (U_FAILURE(status)) throw EOutOfMemory();
      keys_[c] = std::make_unique<KeyStore>(KeyEstimate(count, bytes));
      std::u16string text;
      std::size_t bucket = 0;
      for (std::size_t i = begin; i < end; ++i) {
        if (Copies(i) == 0) continue;
        ToUtf16(list_[i], text);
        key_at_[i] = keys_[c]->Make(collator.get(), text);
        if (buckets_ > 1) {
          const std::uint8_t* key = Key(i);
          bucket = splitters_.Bucket(key, KeyPrefix(key), list_[i], bucket);
          bucket_of_[i] = static_cast<std::uint8_t>(bucket);
          ++counts[c * buckets_ + bucket];
        }
      }
      if (buckets_ == 1) counts[c] = count;
    });

    std::vector<std::size_t> at = layout_.LayOut(counts, chunks_, buckets_);
    // What each bucket writes out, counted here where the entries come in order.
    std::vector<std::size_t> entries(chunks_ * buckets_);
    std::vector<std::size_t> bytes(chunks_ * buckets_);
    ForEachItem(chunks_, threads_, [&](std::size_t c) {
      const auto [begin, end] = Chunk(c);
      for (std::size_t i = begin; i < end; ++i) {
        if (Copies(i) == 0) continue;
        const std::uint8_t* key = Key(i);
        const std::uint64_t prefix = KeyPrefix(key);
        const std::size_t b = buckets_ > 1 ? bucket_of_[i] : 0;
        layout_.records[at[c * buckets_ + b]++] = {prefix, static_cast<std::uint32_t>(i)};
        entries[c * buckets_ + b] += Copies(i);
        bytes[c * buckets_ + b] += Copies(i) * list_[i].size();
      }
    });
    layout_.entries.assign(buckets_, 0);
    layout_.bytes.assign(buckets_, 0);
    for (std::size_t c = 0; c < chunks_; ++c) {
      for (std::size_t b = 0; b < buckets_; ++b) {
        layout_.entries[b] += entries[c * buckets_ + b];
        layout_.bytes[b] += bytes[c * buckets_ + b];
      }
    }
  }

  const TStringList& list_;
  const TSortOrder& order_;
  const std::size_t n_;
  const bool distinct_;
  const unsigned threads_;
  std::size_t chunks_;
  int chunk_shift_;
  std::size_t chunk_size_;
  const std::size_t buckets_;
  TBuffer<std::uint32_t> copies_;
  Splitters splitters_;
  std::vector<std::unique_ptr<KeyStore>> keys_;
  TBuffer<std::uint32_t> key_at_;
  TBuffer<std::uint8_t> bucket_of_;  // entry i's bucket, while the records are laid out
  Buckets layout_;
};

namespace {

// What each thread of the sort takes beside the entries' keys and records: its clone of
// the collator, the UTF-16 text of an entry, its share of the bucket counts, the
// allocator's blocks for them.
constexpr std::size_t kSortThreadBytes = std::size_t{256} << 10;

}  // namespace

std::uint64_t TStringList::SortMemory(std::uint64_t count, std::uint64_t bytes, TEntries entries) {
  const bool distinct = entries == TEntries::kDistinct;
  const std::size_t copies = distinct ? 0 : count * sizeof(std::uint32_t);
  // First the search for copies; then keys, their offsets, buckets and records for every
  // entry at most; then the records and the list in its new order. The threads' stacks
  // and their own working memory stand beside all of it: under an address-space limit
  // they count as much.
  const std::size_t search = distinct ? 0 : TableSlots(count) * kSlotBytes;
  const std::size_t keys =
      KeyEstimate(count, bytes) + count * (sizeof(std::uint32_t) + sizeof(std::uint8_t));
  const std::size_t records = count * sizeof(SortRecord);
  const unsigned threads = count < 2 ? 1 : SortThreads(count);
  const std::size_t per_thread = HelperThreadsMemory(threads) + threads * kSortThreadBytes;
  return copies + std::max({search, keys + records, records + ListMemory(count, bytes)}) +
         per_thread;
}

void TStringList::Sort(const std::string& locale, TEntries entries) {
  Sort(TSortOrder(locale), entries);
}

void TStringList::Sort(const TSortOrder& order, TEntries entries) {
  const std::size_t n = Count();
  if (n < 2) return;
  RequireMemory(SortMemory(n, Bytes(), entries));
  // Records hold 32-bit indices; a list this long would need some hundred GiB.
  if (n >= UINT32_MAX) throw EOutOfMemory();
  TSorter sorter(*this, order, entries, SortThreads(n));
  TBuffer<char> bytes;
  if (wide_.empty()) {
    TBuffer<std::uint32_t> offsets;
    sorter.Run(bytes, offsets);
    sorter.ReleaseOld(narrow_.data(), narrow_.size() * sizeof(std::uint32_t));
    narrow_ = std::move(offsets);
  } else {
    TBuffer<std::uint64_t> offsets;
    sorter.Run(bytes, offsets);
    sorter.ReleaseOld(wide_.data(), wide_.size() * sizeof(std::uint64_t));
    wide_ = std::move(offsets);
  }
  bytes_ = std::move(bytes);
}

}  // namespace platform
