// The CPUs a process may use, sleeping on a word and the idle priority, on Windows. The
// CPUs are those of the process's affinity mask. A process on a
// machine with more than 64 logical processors starts in one processor group, and its
// mask covers that group; its threads stay there unless moved, so that is what it has.

#include <windows.h>

#include <bit>

#include "platform/threads.h"

namespace platform {

unsigned UsableCpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) {
    return 1;
  }
  return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
}

TIdleThread::Handle TIdleThread::LowerCallingThread() {
  // GetCurrentThread() names whichever thread uses it: another thread that restores the
  // priority needs a real handle.
  HANDLE self = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                      THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, 0) == 0) {
    return 0;
  }
  if (SetThreadPriority(self, THREAD_PRIORITY_IDLE) == 0) {
    CloseHandle(self);
    return 0;
  }
  return reinterpret_cast<Handle>(self);
}

void TIdleThread::Restore(Handle thread) {
  SetThreadPriority(reinterpret_cast<HANDLE>(thread), THREAD_PRIORITY_NORMAL);
}

void TIdleThread::Release(Handle thread) { CloseHandle(reinterpret_cast<HANDLE>(thread)); }

void WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t old) {
  static_assert(sizeof word == sizeof old, "the atomic is the word itself");
  WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &old, sizeof old, INFINITE);
}

void WakeAll(std::atomic<std::uint32_t>& word) { WakeByAddressAll(&word); }

}  // namespace platform
