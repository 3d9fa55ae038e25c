#include "platform/threads.h"

#include "platform/errors.h"
#include "platform/large_pages.h"
#include "tests/child_process.h"
#include "tests/scoped_affinity.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "tests/scoped_affinity.h"
#include "tests/test_support.h"

namespace {

// Pages given back read as zeros; the bytes of the partial pages at a block's ends, which
// other data may share, stay as they were. On one thread nothing is given back.
TEST(ReleasePages, GivesBackOnlyTheWholePagesWithinTheBlocks) {
  const std::size_t size = std::size_t{80} << 20;
  std::vector<unsigned char> memory(size, 1);
  // Two blocks that begin and end inside pages.
  const platform::TDyingBlock blocks[] = {{memory.data() + 100, size / 2 - 200},
                                          {memory.data() + size / 2 + 300, size / 2 - 600}};
  platform::ReleasePages({blocks[0], blocks[1]}, 1);
  EXPECT_EQ(std::count(memory.begin(), memory.end(), 1), static_cast<std::ptrdiff_t>(size));
  if (platform::UsableCpus() < 2) GTEST_SKIP() << "needs two usable CPUs";
  platform::ReleasePages({blocks[0], blocks[1]}, 4);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto ones = [](const unsigned char* from, const unsigned char* to) {
    return std::count(from, to, 1) == to - from;
  };
  const unsigned char* at = memory.data();
  for (const platform::TDyingBlock& block : blocks) {
    const auto* begin = static_cast<const unsigned char*>(block.data);
    const unsigned char* end = begin + block.bytes;
    const unsigned char* first =
        begin + (page - reinterpret_cast<std::uintptr_t>(begin) % page) % page;
    const unsigned char* last = end - reinterpret_cast<std::uintptr_t>(end) % page;
    EXPECT_TRUE(ones(at, first)) << "before the block's first whole page";
    EXPECT_EQ(std::count(first, last, 0), last - first) << "the whole pages";
    at = last;
  }
  EXPECT_TRUE(ones(at, memory.data() + size)) << "after the last whole page";
}

TEST(Threads, UsableCpusFollowTheAffinityMask) {
  const unsigned all = platform::UsableCpus();
  ASSERT_GE(all, 1u);
  EXPECT_LE(all, std::thread::hardware_concurrency());
  for (unsigned cpus = 1; cpus <= 3 && cpus <= all; ++cpus) {
    ScopedAffinity narrow(cpus);
    EXPECT_EQ(platform::UsableCpus(), cpus);
  }
  EXPECT_EQ(platform::UsableCpus(), all);
}

TEST(Threads, InjectedFailuresRefuseExactlyTheChosenStarts) {
  std::vector<bool> started;
  {
    platform::TThreadStartFailure fail(2, 2);
    for (int i = 0; i < 5; ++i) {
      bool ran = false;
      std::optional<std::thread> thread = platform::TryStartThread([&ran] { ran = true; });
      if (thread) thread->join();
      EXPECT_EQ(ran, thread.has_value()) << i;
      started.push_back(thread.has_value());
    }
  }
  EXPECT_EQ(started, (std::vector<bool>{true, false, false, true, true}));
  std::optional<std::thread> after = platform::TryStartThread([] {});
  ASSERT_TRUE(after);
  after->join();
}

// An idle thread runs at the idle priority until it is hastened, then at the normal one;
// a refused start runs nothing and joins at once.
TEST(Threads, AnIdleThreadRunsAtIdlePriorityUntilHastened) {
  std::atomic<int> before{-1};
  std::atomic<bool> go{false};
  std::atomic<int> after{-1};
  platform::TIdleThread idle([&] {
    before = sched_getscheduler(0);
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    after = sched_getscheduler(0);
  });
  ASSERT_TRUE(idle.Started());
  while (before < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  idle.Hasten();
  go = true;
  idle.Join();
  EXPECT_EQ(before, SCHED_IDLE);
  EXPECT_EQ(after, SCHED_OTHER);
  idle.Join();  // a second join is harmless

  const platform::TThreadStartFailure fail(1);
  bool ran = false;
  platform::TIdleThread refused([&ran] { ran = true; });
  EXPECT_FALSE(refused.Started());
  refused.Join();
  EXPECT_FALSE(ran);
}

// Every item runs once, whatever number of helper threads could be started; an error
// ends the work and reaches the caller after every started thread has finished.
TEST(Threads, ForEachItemRunsEveryItemOnceOnTheThreadsItHas) {
  for (const std::size_t refused : {std::size_t{0}, std::size_t{1}, SIZE_MAX}) {
    std::optional<platform::TThreadStartFailure> failure;
    if (refused != 0) failure.emplace(1, refused);
    std::vector<std::atomic<int>> runs(1000);
    platform::ForEachItem(runs.size(), 4, [&](std::size_t item) { ++runs[item]; });
    for (std::size_t item = 0; item < runs.size(); ++item) {
      ASSERT_EQ(runs[item].load(), 1) << "item " << item << ", " << refused << " refused";
    }
  }
  std::atomic<int> running{0};
  EXPECT_THROW_MSG(platform::ForEachItem(100, 4,
                                         [&](std::size_t item) {
                                           ++running;
                                           if (item == 10) throw platform::EOutOfMemory();
                                           --running;
                                         }),
                   platform::EOutOfMemory, "Zu wenig Arbeitsspeicher");
  EXPECT_EQ(running.load(), 1) << "only the failed item may be left unfinished";
}

// No address space left for more thread stacks: a start is refused, nothing is thrown.
// Threads are kept alive until one is refused, since stacks freed earlier are reused.
TEST(Threads, ARefusedStartIsReportedNotThrown) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<std::thread> running;
    running.reserve(256);
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t in_use = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{in_use + (1 << 20), in_use + (1 << 20)};
    setrlimit(RLIMIT_AS, &limit);
    std::atomic<bool> release{false};
    int code = 1;
    try {
      while (running.size() < 256) {
        std::optional<std::thread> thread =
            platform::TryStartThread([&release] { release.wait(false); });
        if (!thread) {
          code = 0;
          break;
        }
        running.push_back(std::move(*thread));
      }
    } catch (...) {
      code = 2;
    }
    release = true;
    release.notify_all();
    for (std::thread& thread : running) thread.join();
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: every start succeeded, 2: the start threw";
}

// Under an address-space limit, threads that allocate must not reserve an arena each
// (64 MiB of address space apiece): the room the memory check found is still there
// after the work ran on several threads.
TEST(Threads, ThreadsThatAllocateLeaveTheAddressSpaceToTheWork) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  const std::string answer = child_process::TextFromChild([]() -> std::string {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    if (!child_process::LimitBeyondNow(RLIMIT_AS, "VmSize:", 160 * kMiB)) return "no limit";
    std::atomic<bool> release{false};
    std::atomic<unsigned> allocated{0};
    // Every helper allocates and stays alive until all have, so each would get an arena.
    platform::ForEachItem(4, 4, [&](std::size_t) {
      void* small = std::malloc(1024);
      if (++allocated == 4) {
        release = true;
        release.notify_all();
      }
      release.wait(false);
      std::free(small);
    });
    void* big = std::malloc(100 * kMiB);
    if (big == nullptr) return "the work's room was taken";
    std::memset(big, 1, 100 * kMiB);
    std::free(big);
    return "ok";
  });
  EXPECT_EQ(answer, "ok");
}

}  // namespace

namespace {

// What each started thread maps stays within ThreadReserve(), which the memory checks
// count for every helper: the system's default stack (8 MiB) would not.
TEST(Threads, EachStartedThreadTakesNoMoreThanItsReserve) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer maps memory of its own for every thread";
#endif
  const std::string answer = child_process::TextFromChild([]() -> std::string {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    if (!child_process::LimitBeyondNow(RLIMIT_AS, "VmSize:", 256 * kMiB)) return "no limit";
    const auto mapped = [] {
      std::size_t pages = 0;
      std::ifstream("/proc/self/statm") >> pages;
      return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    };
    // One thread first: what the first start sets up once (the arena's bookkeeping)
    // is no thread's own.
    constexpr unsigned kThreads = 8;
    std::atomic<bool> release{false};
    std::atomic<unsigned> started{0};
    std::atomic<std::size_t> stack_size{0};
    const auto work = [&] {
      pthread_attr_t attributes;
      std::size_t size = 0;
      if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
      }
      stack_size = size;
      void* small = std::malloc(4096);
      ++started;
      release.wait(false);
      std::free(small);
    };
    std::vector<std::thread> running;
    running.reserve(kThreads + 1);
    running.push_back(*platform::TryStartThread(work));
    while (started < 1) std::this_thread::yield();
    const std::size_t before = mapped();
    for (unsigned t = 0; t < kThreads; ++t) {
      std::optional<std::thread> thread = platform::TryStartThread(work);
      if (!thread) return "a start was refused";
      running.push_back(std::move(*thread));
    }
    while (started < kThreads + 1) std::this_thread::yield();
    const std::size_t grown = mapped() - before;
    release = true;
    release.notify_all();
    for (std::thread& thread : running) thread.join();
    if (stack_size != platform::kThreadStackBytes) {
      return "stack of " + std::to_string(stack_size) + " bytes";
    }
    if (grown > platform::HelperThreadsMemory(kThreads + 1)) {
      return std::to_string(kThreads) + " threads took " + std::to_string(grown) + " bytes";
    }
    return "ok";
  });
  EXPECT_EQ(answer, "ok");
}

}  // namespace
