#include "kalvor/exact_count/gmp_memory.h"

#include <gmp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

// An allocation that failed: once more after the reserves are released, then the end.
void* Retry(void* (*allocate)(void*, std::size_t), void* old, std::size_t size) {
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
  if (void* p = std::malloc(size)) return p;
  return Retry([](void*, std::size_t n) { return std::malloc(n); }, nullptr, size);
}

void* CountReallocate(void* old, std::size_t old_size, std::size_t size) {
  Counted(size, old_size);
  if (void* p = std::realloc(old, size)) return p;
  return Retry([](void* o, std::size_t n) { return std::realloc(o, n); }, old, size);
}

void CountFree(void* p, std::size_t size) {
  Counted(0, size);
  std::free(p);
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

std::size_t GmpReserveBytes(std::size_t need) { return std::max(need / 8, std::size_t{4} << 20); }

TCountNeed WithGmpReserve(std::size_t work) { return {work, GmpReserveBytes(work)}; }

TGmpMemoryScope::TGmpMemoryScope(std::size_t bytes) : reserve_(bytes) {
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
