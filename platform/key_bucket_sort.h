#pragma once
// The part of the string list's sort that does not depend on how its keys are made
// (string_sort.cpp with ICU's keys, string_sort_windows.cpp with the system's): records
// that carry eight key bytes, laid out bucket after bucket; each bucket sorted on its
// own, eight key bytes at a time; the entries written out in their new order.
//
// `Keys` says how its keys are read, as a class with
//   std::uint64_t Prefix(std::uint32_t index, std::size_t depth) const;
//       eight key bytes of entry `index` from `depth` on, as a big-endian number, zeros
//       past its end;
//   bool Ends(const SortRecord* run, const SortRecord* run_end, std::size_t next) const;
//       whether some key of a run of records whose keys agree in their first `next`
//       bytes ends within them;
//   bool Before(std::uint32_t a, std::uint32_t b, std::size_t next) const;
//       the order of two entries of such a run (their keys' rest, then their bytes);
//   void PrefetchKeys(const SortRecord* r, const SortRecord* run_end, std::size_t next) const;
//       fetches the keys of records a few ahead of `r`, from `next` on;
//   std::uint32_t Copies(std::uint32_t index) const;
//       how often entry `index` is written out;
//   void PrefetchEntry(std::uint32_t index) const;
//       fetches what the writing needs of an entry a few records ahead, beside its bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

#include "platform/string_list.h"
#include "platform/threads.h"

namespace platform::key_bucket_sort {

// Each thread gets at least this many entries: below it, starting and waiting for the
// threads costs more than they gain (more so on a busy machine).
constexpr std::size_t kEntriesPerThread = std::size_t{1} << 14;
// Work is cut finer than the threads, so that a slow part holds up no one: the last round
// of chunks finds some threads with nothing left to do, for up to a chunk's time (with
// four chunks a thread, 21 chunks of 2^20 entries kept only five of eight threads busy
// for the last tenth of the keys).
constexpr std::size_t kChunksPerThread = 16;
constexpr std::size_t kBucketsPerThread = 8;
constexpr std::size_t kMaxBuckets = 256;  // an entry's bucket is kept in a byte
constexpr std::size_t kSamplesPerBucket = 32;
// A chunk's keys are addressed by 32-bit offsets; estimates stay well below that.
constexpr std::size_t kChunkKeyBytes = std::size_t{1} << 30;

// The threads that sort `count` entries. In 64 bits on every system, as the memory
// needs that count them.
inline unsigned SortThreads(std::uint64_t count) {
  const std::uint64_t most = std::max<std::uint64_t>(1, count / kEntriesPerThread);
  return static_cast<unsigned>(std::min<std::uint64_t>(UsableCpus(), most));
}

// The buckets of a sort on `threads` threads.
inline std::size_t BucketCount(unsigned threads) {
  return threads == 1 ? 1 : std::min(kMaxBuckets, threads * kBucketsPerThread);
}

// One record per entry while sorting: eight sort-key bytes from some depth on as a
// big-endian number decide most comparisons without touching the keys themselves.
struct [[gnu::packed]] SortRecord {
  std::uint64_t prefix;
  std::uint32_t index;
};

// The records of a sort, bucket after bucket, and what each bucket writes out.
struct Buckets {
  TBuffer<SortRecord> records;
  std::vector<std::size_t> begin;    // bucket b's records: [begin[b], begin[b + 1])
  std::vector<std::size_t> entries;  // the entries bucket b writes out
  std::vector<std::size_t> bytes;    // and their bytes

  std::size_t Count() const { return begin.size() - 1; }

  // Lays out `buckets` buckets from counts[c * buckets + b], the records of chunk c in
  // bucket b, those of chunk c within a bucket after those of the chunks before it.
  // Returns where each chunk's records of each bucket start (indexed the same way).
  std::vector<std::size_t> LayOut(const std::vector<std::size_t>& counts, std::size_t chunks,
                                  std::size_t buckets) {
    begin.assign(buckets + 1, 0);
    std::vector<std::size_t> at(chunks * buckets);
    std::size_t total = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      begin[b] = total;
      for (std::size_t c = 0; c < chunks; ++c) {
        at[c * buckets + b] = total;
        total += counts[c * buckets + b];
      }
    }
    begin[buckets] = total;
    records.resize(total);
    return at;
  }
};

// Sorts records whose keys agree in their first `depth` bytes and whose prefixes hold
// the next eight, eight key bytes at a time: runs of equal prefixes are sorted again on
// the following eight bytes. Comparing whole keys instead would chase a pointer into the
// keys for most comparisons, since listed strings share long beginnings. A run in which
// some key ends is sorted on the rest of the keys and then the entries' bytes.
template <typename Keys>
void SortByKeys(const Keys& keys, SortRecord* begin, SortRecord* end, std::size_t depth) {
  std::sort(begin, end,
            [](const SortRecord& a, const SortRecord& b) { return a.prefix < b.prefix; });
  for (SortRecord* run = begin; run != end;) {
    SortRecord* run_end = run + 1;
    while (run_end != end && run_end->prefix == run->prefix) ++run_end;
    if (run_end - run > 1) {
      const std::size_t next = depth + 8;
      if (keys.Ends(run, run_end, next)) {
        std::sort(run, run_end, [&](const SortRecord& a, const SortRecord& b) {
          return keys.Before(a.index, b.index, next);
        });
      } else {
        for (SortRecord* r = run; r != run_end; ++r) {
          keys.PrefetchKeys(r, run_end, next);
          r->prefix = keys.Prefix(r->index, next);
        }
        SortByKeys(keys, run, run_end, next);
      }
    }
    run = run_end;
  }
}

// Sorts each bucket, the largest first.
template <typename Keys>
void SortBuckets(const Keys& keys, Buckets& buckets, unsigned threads) {
  const std::size_t count = buckets.Count();
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto size = [&](std::size_t b) { return buckets.begin[b + 1] - buckets.begin[b]; };
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return size(a) > size(b); });
  ForEachItem(count, threads, [&](std::size_t item) {
    const std::size_t b = order[item];
    SortByKeys(keys, buckets.records.data() + buckets.begin[b],
               buckets.records.data() + buckets.begin[b + 1], 0);
  });
}

// The entries of `list` in the records' order into `bytes`/`offsets`, each as often as
// it occurs, the buckets on `threads` threads.
template <typename Keys, typename Offset>
void Write(const Keys& keys, const TStringList& list, const Buckets& buckets, unsigned threads,
           TBuffer<char>& bytes, TBuffer<Offset>& offsets) {
  const std::size_t count = buckets.Count();
  bytes.resize(list.Bytes());
  offsets.resize(list.Count() + 1);
  offsets[0] = 0;
  std::vector<std::size_t> first_entry(count);
  std::vector<std::size_t> first_byte(count);
  for (std::size_t b = 1; b < count; ++b) {
    first_entry[b] = first_entry[b - 1] + buckets.entries[b - 1];
    first_byte[b] = first_byte[b - 1] + buckets.bytes[b - 1];
  }
  const SortRecord* records = buckets.records.data();
  ForEachItem(count, threads, [&](std::size_t b) {
    std::size_t entry = first_entry[b];
    std::size_t at = first_byte[b];
    const std::size_t end = buckets.begin[b + 1];
    for (std::size_t r = buckets.begin[b]; r < end; ++r) {
      // The entries are far apart: each is fetched a few records ahead.
      if (r + 16 < end) keys.PrefetchEntry(records[r + 16].index);
      if (r + 8 < end) __builtin_prefetch(list[records[r + 8].index].data());
      const std::string_view s = list[records[r].index];
      for (std::uint32_t copy = keys.Copies(records[r].index); copy > 0; --copy) {
        std::memcpy(bytes.data() + at, s.data(), s.size());
        at += s.size();
        offsets[++entry] = static_cast<Offset>(at);
      }
    }
  });
}

}  // namespace platform::key_bucket_sort
