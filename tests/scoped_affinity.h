#pragma once
// Narrowing the CPUs a test thread may run on.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

// On Windows the process's mask is what counts (see platform::UsableCpus): the first
// `cpus` CPUs of it while alive.
class ScopedAffinity {
 public:
  explicit ScopedAffinity(unsigned cpus) {
    DWORD_PTR system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &saved_, &system);
    DWORD_PTR narrow = 0;
    for (unsigned bit = 0, taken = 0; bit < 8 * sizeof narrow && taken < cpus; ++bit) {
      if ((saved_ >> bit) & 1) {
        narrow |= DWORD_PTR{1} << bit;
        ++taken;
      }
    }
    EXPECT_NE(SetProcessAffinityMask(GetCurrentProcess(), narrow), 0);
  }
  ~ScopedAffinity() { SetProcessAffinityMask(GetCurrentProcess(), saved_); }
  ScopedAffinity(const ScopedAffinity&) = delete;
  ScopedAffinity& operator=(const ScopedAffinity&) = delete;

 private:
  DWORD_PTR saved_ = 0;
};
#else
#include <sched.h>

// Restricts the calling thread, and the threads it starts from then on, to its first
// `cpus` allowed CPUs while alive.
class ScopedAffinity {
 public:
  explicit ScopedAffinity(unsigned cpus) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (unsigned cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &narrow);
        ++taken;
      }
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
  }
  ~ScopedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
  ScopedAffinity(const ScopedAffinity&) = delete;
  ScopedAffinity& operator=(const ScopedAffinity&) = delete;

 private:
  cpu_set_t saved_;
};
#endif
