#pragma once
// How the workers of the letter-by-letter count wait for one another.

#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kalvor/exact_count/count_tuning.h"
#include "platform/threads.h"

namespace exact_count {

inline void Pause() {
#if defined(__x86_64__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// A count that one worker raises and others wait for. The value a waiter wants is usually
// about to arrive, so it spins briefly; then it sleeps in the kernel, so that on a busy
// machine a waiting worker leaves its core to one that has work.
class Signal {
 public:
  void Publish(std::uint64_t value) {
    value_.store(value, std::memory_order_release);
    Wake();
  }
  // Wakes the waiters to look again (at the value, or at a cancellation).
  void Wake() {
    generation_.fetch_add(1, std::memory_order_seq_cst);
    platform::WakeAll(generation_);
  }
  std::uint64_t Value() const { return value_.load(std::memory_order_acquire); }

  // Waits until the value reaches `wanted`; false when `cancelled` is set first.
  bool WaitFor(std::uint64_t wanted, const std::atomic<bool>& cancelled) const {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (Value() >= wanted) return true;
      Pause();
    }
    for (;;) {
      const std::uint32_t generation = generation_.load(std::memory_order_seq_cst);
      if (Value() >= wanted) return true;
      if (cancelled.load(std::memory_order_acquire)) return false;
      platform::WaitWhile(generation_, generation);
    }
  }

 private:
  static constexpr int kSpins = tuning::kWaitSpins;
  alignas(64) std::atomic<std::uint64_t> value_{0};
  std::atomic<std::uint32_t> generation_{0};
};

}  // namespace exact_count
