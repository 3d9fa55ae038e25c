#pragma once
// Threads for the parallel parts. A thread that cannot be had (a process limit, no
// address space for its stack) is not an error: the work runs on the threads that did
// start, down to the calling thread alone.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

/// The CPUs this process may run on (its affinity mask), at least 1. Parallel parts start
/// no more threads than this, whatever the machine has.
unsigned UsableCpus();

/// The stack of every thread TryStartThread starts. The system's default (the stack limit,
/// 8 MiB here) would all be address space and data under a limit of those. Every test
/// and count of millions of letters ran with a quarter of this; GMP's products,
/// divisions and conversions of 2^27-bit numbers need less than 128 KiB.
inline constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;

/// Bytes of address space and data one started thread takes beside what its work
/// allocates: its stack, its guard page and its thread-local storage.
std::size_t ThreadReserve();

/// What the helpers of work on `threads` threads (the calling thread among them) take:
/// ThreadReserve() for each but the calling one. Memory checks add it to the work's need.
std::size_t HelperThreadsMemory(std::size_t threads);

/// Starts `work` on a new thread with a stack of kThreadStackBytes, or returns nothing
/// when the system refuses one. The caller joins what it gets.
std::optional<std::thread> TryStartThread(std::function<void()> work);

/// A thread started as TryStartThread starts one that runs only on CPUs that would
/// otherwise idle, until Hasten(): work done ahead of its need, which must not slow the
/// work at hand. Where the system lets it lower no priority, it runs as any other thread.
class TIdleThread {
 public:
  /// Started() is false when the system refused the thread; `work` then never runs.
  explicit TIdleThread(std::function<void()> work);
  /// Hastens and joins the thread.
  ~TIdleThread();
  TIdleThread(const TIdleThread&) = delete;
  TIdleThread& operator=(const TIdleThread&) = delete;
  bool Started() const { return thread_.has_value(); }
  /// Normal priority from now on: the caller is about to wait for it.
  void Hasten();
  /// Hastens the thread and waits for its work to end.
  void Join();

  /// The system's side: lowers the calling thread to the idle priority and returns its
  /// handle (0 where it could not); puts a thread back to normal; lets the handle go.
  using Handle = std::uintptr_t;
  static Handle LowerCallingThread();
  static void Restore(Handle thread);
  static void Release(Handle thread);

 private:
  struct Shared {
    std::mutex lock;
    bool hastened = false;
    Handle handle = 0;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::optional<std::thread> thread_;
};

/// Runs `work(item)` for every item in [0, items) on up to `threads` threads, the calling
/// thread among them, each thread taking the next item when it is done: results do not
/// depend on how many threads could be started. Returns when every started thread has
/// finished; then rethrows the first exception, items not yet begun being left out.
void ForEachItem(std::size_t items, unsigned threads,
                 const std::function<void(std::size_t item)>& work);

/// Sleeps while `word` holds `old` (it may also wake without a change, as a spurious
/// wake-up); WakeAll wakes every thread that sleeps on `word`. std::atomic's own wait on
/// Linux; on Windows WaitOnAddress, because the wait of the MinGW C++ library (GCC 12),
/// which has no such call to build on, can miss a notification and sleep for ever.
void WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t old);
void WakeAll(std::atomic<std::uint32_t>& word);

/// For tests: while alive, TryStartThread refuses `count` starts beginning with the
/// `nth` (1 = the next one) after construction, as the system does when a limit is hit;
/// SIZE_MAX refuses every start from the `nth` on.
class TThreadStartFailure {
 public:
  explicit TThreadStartFailure(std::size_t nth, std::size_t count = 1);
  ~TThreadStartFailure();
  TThreadStartFailure(const TThreadStartFailure&) = delete;
  TThreadStartFailure& operator=(const TThreadStartFailure&) = delete;
};

}  // namespace platform
