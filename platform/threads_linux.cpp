// The CPUs a process may use, sleeping on a word and the idle priority, on Linux.

#include <pthread.h>
#include <sched.h>

#include <cerrno>

#include "platform/threads.h"

namespace platform {

unsigned UsableCpus() {
  // The mask may be wider than cpu_set_t on machines with very many CPUs: grow until it fits.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int got = sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
    if (errno != EINVAL) break;
  }
  return 1;
}

TIdleThread::Handle TIdleThread::LowerCallingThread() {
  // SCHED_IDLE: the thread runs only where no thread of normal priority wants the CPU.
  const sched_param none{};
  const pthread_t self = pthread_self();
  if (pthread_setschedparam(self, SCHED_IDLE, &none) != 0) return 0;
  static_assert(sizeof(pthread_t) <= sizeof(Handle), "a thread's id fits in a handle");
  return static_cast<Handle>(self);
}

void TIdleThread::Restore(Handle thread) {
  const sched_param none{};
  pthread_setschedparam(static_cast<pthread_t>(thread), SCHED_OTHER, &none);
}

void TIdleThread::Release(Handle) {}

void WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t old) {
  word.wait(old, std::memory_order_seq_cst);
}

void WakeAll(std::atomic<std::uint32_t>& word) { word.notify_all(); }

}  // namespace platform
