#include "kalvor/exact_count/gmp_memory.h"

#include <gmp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"

namespace exact_count {

namespace {

std::mutex scopes_lock;
TGmpMemoryScope* scopes = nullptr;  // the scopes alive, guarded by scopes_lock

// GMP gives the size to free and realloc, so the bytes it holds are known exactly. Counted
// only while measuring: one more atomic add per allocation otherwise.
std::atomic<bool> counting{false};
std::atomic<std::int64_t> held{0};  // may dip below 0 by what was held before counting
std::atomic<std::int64_t> peak{0};

void Counted(std::size_t added, std::size_t removed) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const auto change = static_cast<std::int64_t>(added) - static_cast<std::int64_t>(removed);
  const std::int64_t now = held.fetch_add(change) + change;
  std::int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

// Large blocks that were freed, kept for the next allocations of about their size while
// a TGmpBlockKeeping is alive, and the large blocks given out meanwhile with their
// capacities (a block that is in neither is malloc's own).
constexpr std::size_t kKeptFrom = kKeptBlockBytes;
struct Kept {
  void* block;
  std::size_t capacity;
};
std::mutex kept_lock;
std::vector<Kept> kept;                        // oldest first; guarded by kept_lock
std::unordered_map<void*, std::size_t> large;  // given out; guarded by kept_lock
std::uint64_t kept_bytes = 0;                  // guarded by kept_lock
std::atomic<std::uint64_t> keep_limit{0};      // changed under kept_lock

// Frees the oldest kept blocks until they take no more than `limit`; under kept_lock.
void TrimKept(std::uint64_t limit) {
  std::size_t drop = 0;
  while (kept_bytes > limit && drop < kept.size()) {
    kept_bytes -= kept[drop].capacity;
    std::free(kept[drop++].block);
  }
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(drop));
}

// The capacity of a large block given out, 0 for one of malloc's own.
std::size_t CapacityOf(void* p) {
  std::lock_guard lock(kept_lock);
  const auto found = large.find(p);
  return found == large.end() ? 0 : found->second;
}

// A large block: a kept one of `size` bytes up to a sixteenth more, else a new one with a
// thirty-second to spare for the limb or two that a sum grows by. Null when none fits.
void* TakeLarge(std::size_t size) {
  std::lock_guard lock(kept_lock);
  std::size_t best = kept.size();
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::size_t capacity = kept[k].capacity;
    if (capacity >= size && capacity - size <= size / 16 &&
        (best == kept.size() || capacity < kept[best].capacity)) {
      best = k;
    }
  }
  Kept block{nullptr, size + size / 32};
  if (best < kept.size()) {
    block = kept[best];
    kept_bytes -= block.capacity;
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(best));
  } else {
    block.block = std::malloc(block.capacity);
    if (block.block == nullptr) return nullptr;
  }
  try {
    large.emplace(block.block, block.capacity);
  } catch (...) {  // no room for the entry: the block goes back, and the allocation fails
    std::free(block.block);
    return nullptr;
  }
  return block.block;
}

void GiveLarge(void* p) {
  std::lock_guard lock(kept_lock);
  const auto found = large.find(p);
  if (found == large.end()) {
    std::free(p);
    return;
  }
  const std::size_t capacity = found->second;
  large.erase(found);
  if (capacity > keep_limit) {
    std::free(p);
    return;
  }
  try {
    kept.push_back({p, capacity});
  } catch (...) {
    std::free(p);
    return;
  }
  kept_bytes += capacity;
  TrimKept(keep_limit);
}

void* Allocate(std::size_t size) {
  return size >= kKeptFrom && keep_limit > 0 ? TakeLarge(size) : std::malloc(size);
}

void* Reallocate(void* old, std::size_t old_size, std::size_t size) {
  const std::size_t capacity = old_size >= kKeptFrom ? CapacityOf(old) : 0;
  // A block of malloc's arenas grown in place to kSystemBlockBytes or more would stay in
  // them once freed, beyond what the need counts for them: it moves instead, to a block
  // from the system. That is once in a number's life, and copies less than that size.
  if (old_size < kSystemBlockBytes && size >= kSystemBlockBytes && capacity == 0 &&
      (size < kKeptFrom || keep_limit == 0)) {
    void* p = std::malloc(size);
    if (p == nullptr) return nullptr;
    std::memcpy(p, old, old_size);
    std::free(old);
    return p;
  }
  if (capacity == 0 && (size < kKeptFrom || keep_limit == 0)) return std::realloc(old, size);
  // Within its room, a block holds a size it was given for (at most a sixteenth less than
  // its capacity), so that no large block takes more than 17/16 of what it holds (the
  // need's margin for them, count_product_tree_need.cpp); GMP reallocates only to grow.
  if (capacity != 0 && size >= kKeptFrom && size <= capacity && capacity - size <= size / 16)
    return old;
  void* p = Allocate(size);
  if (p == nullptr) return nullptr;
  std::memcpy(p, old, std::min(old_size, size));
  if (capacity != 0) {
    GiveLarge(old);
  } else {
    std::free(old);
  }
  return p;
}

// Frees every kept block; whether there was any.
bool ReleaseKept() {
  std::lock_guard lock(kept_lock);
  const bool any = !kept.empty();
  TrimKept(0);
  return any;
}

// An allocation that failed: once more after the kept blocks and the reserves are
// released, then the end.
void* Retry(void* (*allocate)(void*, std::size_t), void* old, std::size_t size) {
  if (ReleaseKept()) {
    if (void* p = allocate(old, size)) return p;
  }
  if (TGmpMemoryScope::ReleaseAll()) {
    if (void* p = allocate(old, size)) return p;
  }
  // No room even with the reserves: GMP cannot go on and must not be given an error. The
  // platform's message and the error status, as a refusal has them, not an abort.
  static const char message[] = "Zu wenig Arbeitsspeicher\n";
  if (::write(STDERR_FILENO, message, sizeof message - 1) < 0) {
    // nothing more can be done
  }
  std::_Exit(1);
}

void Install() {
  static std::once_flag once;
  std::call_once(once, [] { mp_set_memory_functions(CountAllocate, CountReallocate, CountFree); });
}

}  // namespace

void* CountAllocate(std::size_t size) {
  Counted(size, 0);
  if (void* p = Allocate(size)) return p;
  return Retry([](void*, std::size_t n) { return Allocate(n); }, nullptr, size);
}

void* CountReallocate(void* old, std::size_t old_size, std::size_t size) {
  Counted(size, old_size);
  if (void* p = Reallocate(old, old_size, size)) return p;
  // Retry's functions see only the new size: the old one, captured, would not convert.
  thread_local std::size_t retried_old_size = 0;
  retried_old_size = old_size;
  return Retry([](void* o, std::size_t n) { return Reallocate(o, retried_old_size, n); }, old,
               size);
}

void CountFree(void* p, std::size_t size) {
  Counted(0, size);
  if (size >= kKeptFrom) {
    GiveLarge(p);
  } else {
    std::free(p);
  }
}

TGmpBlockKeeping::TGmpBlockKeeping(std::uint64_t bytes) : bytes_(bytes) {
  std::lock_guard lock(kept_lock);
  keep_limit += bytes_;
}

TGmpBlockKeeping::~TGmpBlockKeeping() {
  std::lock_guard lock(kept_lock);
  keep_limit -= bytes_;
  TrimKept(keep_limit);
}

bool TGmpMemoryScope::ReleaseAll() {
  std::lock_guard lock(scopes_lock);
  bool released = false;
  for (TGmpMemoryScope* s = scopes; s != nullptr; s = s->next_) {
    released = s->reserve_.Release() || released;
    s->short_ = true;
  }
  return released;
}

void StartCountingGmpBytes() {
  Install();
  held = 0;
  peak = 0;
  counting = true;
}

std::size_t GmpPeakBytes() { return static_cast<std::size_t>(std::max<std::int64_t>(0, peak)); }

std::uint64_t GmpReserveBytes(std::uint64_t need) {
  return std::max(need / 8, std::uint64_t{4} << 20);
}

TCountNeed WithGmpReserve(std::uint64_t work) { return {work, GmpReserveBytes(work)}; }

// The reserve is part of a need that passed the check, so it fits in size_t.
TGmpMemoryScope::TGmpMemoryScope(std::uint64_t bytes) : reserve_(platform::SizeInMemory(bytes)) {
  Install();
  std::lock_guard lock(scopes_lock);
  next_ = scopes;
  scopes = this;
}

TGmpMemoryScope::~TGmpMemoryScope() {
  std::lock_guard lock(scopes_lock);
  for (TGmpMemoryScope** s = &scopes; *s != nullptr; s = &(*s)->next_) {
    if (*s == this) {
      *s = next_;
      break;
    }
  }
}

bool TGmpMemoryScope::Short() const {
  std::lock_guard lock(scopes_lock);
  return short_;
}

void TGmpMemoryScope::ThrowIfShort() const {
  if (Short()) throw platform::EOutOfMemory();
}

TCountProgress TGmpMemoryScope::StoppingWhenShort(const TCountProgress& progress) const {
  return {progress.set_max, [this, &progress](std::int64_t position) {
            ThrowIfShort();
            if (progress.set_position) progress.set_position(position);
          }};
}

}  // namespace exact_count
