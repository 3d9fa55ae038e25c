#include "platform/threads.h"

#if defined(__linux__)
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Starts counted while a TThreadStartFailure is alive; starts first..last (1-based) fail.
std::atomic<std::size_t> starts{0};
std::atomic<std::size_t> first_failing{0};
std::atomic<std::size_t> last_failing{0};

bool InjectedFailure() {
  if (first_failing.load() == 0) return false;
  const std::size_t start = ++starts;
  return start >= first_failing.load() && start <= last_failing.load();
}

#if defined(__linux__)
// Threads take their stack size from the process's default attributes, which std::thread
// offers no way to pass: the default is set for the one start and put back, under a
// lock, so threads that others start (Qt's) keep theirs.
std::mutex stack_size_lock;

class SmallStacks {
 public:
  SmallStacks() : lock_(stack_size_lock) {
    pthread_attr_t wanted;
    if (pthread_getattr_default_np(&saved_) != 0) return;
    if (pthread_getattr_default_np(&wanted) == 0) {
      set_ = pthread_attr_setstacksize(&wanted, kThreadStackBytes) == 0 &&
             pthread_setattr_default_np(&wanted) == 0;
      pthread_attr_destroy(&wanted);
    }
    have_saved_ = true;
  }
  ~SmallStacks() {
    if (set_) pthread_setattr_default_np(&saved_);
    if (have_saved_) pthread_attr_destroy(&saved_);
  }
  SmallStacks(const SmallStacks&) = delete;
  SmallStacks& operator=(const SmallStacks&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  pthread_attr_t saved_{};
  bool have_saved_ = false;
  bool set_ = false;
};
#endif

}  // namespace

std::size_t ThreadReserve() {
  // The guard page and glibc's thread descriptor and static TLS come out of the stack's
  // mapping or beside it; a generous 64 KiB covers them.
  return kThreadStackBytes + (std::size_t{64} << 10);
}

std::size_t HelperThreadsMemory(std::size_t threads) {
  return threads > 1 ? (threads - 1) * ThreadReserve() : 0;
}

// UsableCpus: threads_linux.cpp and threads_windows.cpp.

std::optional<std::thread> TryStartThread(std::function<void()> work) {
  if (InjectedFailure()) return std::nullopt;
    // Each thread that allocates gets an arena of its own from malloc, which reserves
    // 64 MiB of address space up front. Under an address-space limit a dozen threads
    // would take that room from the work the memory check let through, so there all
    // threads share the one arena.
#if defined(__linux__)
  struct rlimit address_space {};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, 1);
  }
#endif
  try {
#if defined(__linux__)
    const SmallStacks small;
#endif
    return std::thread(std::move(work));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

TIdleThread::TIdleThread(std::function<void()> work) {
  thread_ = TryStartThread([shared = shared_, work = std::move(work)] {
    {
      const std::lock_guard<std::mutex> lock(shared->lock);
      if (!shared->hastened) shared->handle = LowerCallingThread();
    }
    work();
  });
}

TIdleThread::~TIdleThread() { Join(); }

void TIdleThread::Hasten() {
  const std::lock_guard<std::mutex> lock(shared_->lock);
  shared_->hastened = true;
  if (shared_->handle != 0) Restore(shared_->handle);
}

void TIdleThread::Join() {
  if (!thread_) return;
  Hasten();
  thread_->join();
  thread_.reset();
  // The handle stays valid until the thread is joined (Linux) or let go (Windows).
  if (shared_->handle != 0) Release(std::exchange(shared_->handle, 0));
}

void ForEachItem(std::size_t items, unsigned threads,
                 const std::function<void(std::size_t item)>& work) {
  std::atomic<std::size_t> next{0};
  std::mutex error_lock;
  std::exception_ptr error;
  auto run = [&] {
    try {
      for (std::size_t item; (item = next++) < items;) work(item);
    } catch (...) {
      next = items;
      const std::lock_guard<std::mutex> lock(error_lock);
      if (!error) error = std::current_exception();
    }
  };
  const std::size_t wanted = std::min<std::size_t>(threads, items);
  // Reserved before any start, so that keeping a started thread cannot fail.
  std::vector<std::thread> helpers;
  helpers.reserve(wanted);
  for (std::size_t t = 1; t < wanted; ++t) {
    std::optional<std::thread> helper = TryStartThread(run);
    if (!helper) break;
    helpers.push_back(std::move(*helper));
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (error) std::rethrow_exception(error);
}

TThreadStartFailure::TThreadStartFailure(std::size_t nth, std::size_t count) {
  starts = 0;
  last_failing = count > SIZE_MAX - nth ? SIZE_MAX : nth + count - 1;
  first_failing = count == 0 ? 0 : nth;
}

TThreadStartFailure::~TThreadStartFailure() {
  first_failing = 0;
  starts = 0;
}

}  // namespace platform
