#pragma once
// For the exact count tests: GMP as the independent reference (tests/count_reference.h),
// closed forms, random words, the count by each method, and a log of the progress reports
// with the threads that were running.

#include <gmp.h>
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
// After windows.h: the thread list.
#include <tlhelp32.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kalvor/exact_count/count_subsequences_big.h"
#include "tests/count_reference.h"

using count_reference::ReferenceCount;
using count_reference::TwoToThe;

struct ClosedFormCase {
  std::string name;
  std::string word;
  std::string count;
};

// Words whose count is known in closed form; `long_length` sets the longest of them.
inline std::vector<ClosedFormCase> ClosedFormCases(std::size_t long_length) {
  std::string distinct100;
  for (int c = 1; c <= 100; ++c) distinct100 += static_cast<char>(c + 100);
  std::string all256;
  for (int c = 0; c < 256; ++c) all256 += static_cast<char>(c);
  std::string alternating(long_length, 'a');
  for (std::size_t i = 1; i < alternating.size(); i += 2) alternating[i] = 'b';
  mpz_t fibonacci;  // (ab)… of length n has F(n + 3) − 1 distinct subsequences
  mpz_init(fibonacci);
  mpz_fib_ui(fibonacci, static_cast<unsigned long>(alternating.size() + 3));
  mpz_sub_ui(fibonacci, fibonacci, 1);
  const std::string fibonacci_text = count_reference::Text(fibonacci);
  mpz_clear(fibonacci);
  const std::string n = std::to_string(long_length);
  return {
      {"empty", "", "1"},
      {"abcd", "abcd", "16"},
      {"abab", "abab", "12"},
      {"aab", "aab", "6"},
      {"one letter " + n + " times", std::string(long_length, 'x'),
       std::to_string(long_length + 1)},
      {"100 different bytes", distinct100, "1267650600228229401496703205376"},
      {"all 256 bytes", all256, TwoToThe(256)},
      {"abab… of " + n, alternating, fibonacci_text},
  };
}

// n letters drawn from the first `letters` capitals, or from all bytes when `letters` is 256.
inline std::string RandomWord(std::size_t n, int letters, std::mt19937_64& random) {
  std::uniform_int_distribution<int> pick(0, letters - 1);
  std::string word(n, ' ');
  for (char& c : word) c = static_cast<char>(letters == 256 ? pick(random) : 'A' + pick(random));
  return word;
}

// 1 + the distinct non-empty subsequences, modulo p: a letter c sets E[c] := S and
// S := 2S − the old E[c], from S = 1.
inline std::uint64_t RecurrenceModulo(const std::string& word, std::uint64_t p) {
  std::uint64_t e[256] = {};
  std::uint64_t sum = 1;
  for (const char letter : word) {
    std::uint64_t& last = e[static_cast<unsigned char>(letter)];
    const std::uint64_t old = last;
    last = sum;
    sum = (2 * sum % p + p - old) % p;
  }
  return sum;
}

// A count's limbs of 10^9 modulo p < 2^30, so that r · 10^9 fits.
inline std::uint64_t Modulo(const BigNumber& count, std::uint64_t p) {
  std::uint64_t r = 0;
  for (std::size_t i = 0; i < count.size(); ++i) {
    r = (r * LimbBase + static_cast<std::uint64_t>(count[i])) % p;
  }
  return r;
}

// Threads of this process, as the system lists them.
inline std::size_t ThreadCount() {
  std::size_t count = 0;
#if defined(_WIN32)
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
#else
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
#endif
  return count;
}

struct ProgressLog {
  std::vector<std::int64_t> max;
  std::vector<std::int64_t> positions;
  bool other_thread = false;
  bool position_before_max = false;
  std::size_t most_threads = 0;
  TCountProgress Callbacks() {
    const auto caller = std::this_thread::get_id();
    return {[this, caller](std::int64_t m) {
              other_thread |= std::this_thread::get_id() != caller;
              max.push_back(m);
            },
            [this, caller](std::int64_t p) {
              other_thread |= std::this_thread::get_id() != caller;
              position_before_max |= max.empty();
              positions.push_back(p);
              most_threads = std::max(most_threads, ThreadCount());
            }};
  }

  // The maximum n once before any position, then positions rising from above 1000 to n,
  // all from the calling thread.
  void ExpectContract(std::size_t n) const {
    EXPECT_EQ(max, std::vector<std::int64_t>({static_cast<std::int64_t>(n)}));
    EXPECT_FALSE(position_before_max);
    EXPECT_FALSE(other_thread) << "progress must come from the calling thread";
    ASSERT_FALSE(positions.empty());
    EXPECT_GT(positions.front(), 1000);
    for (std::size_t k = 1; k < positions.size(); ++k) {
      EXPECT_LT(positions[k - 1], positions[k]);
    }
    EXPECT_EQ(positions.back(), static_cast<std::int64_t>(n));
  }
};

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer's build runs these tests for the two-thread counts, each of which
// takes it about ten seconds; it starts a helper thread of its own with the first thread.
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

// Helper threads of an earlier count may still be leaving the task list after their join.
inline void WaitForHelpersToLeave() {
  std::thread([] {}).join();  // the sanitizer's own thread, if any, starts with the first
  const std::size_t idle_threads = kUnderThreadSanitizer ? 2 : 1;
  for (int wait = 0; wait < 200 && ThreadCount() > idle_threads; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The letter-by-letter count, whatever the choice between the methods would take.
inline std::string Count(const std::string& word, int threads = 1,
                         TCountKernel kernel = TCountKernel::kAuto,
                         TCountMethod method = TCountMethod::kLetterByLetter) {
  const BigNumber r = CountSubsequencesBig(word, {}, {threads, kernel, method});
  EXPECT_EQ(r.size(), BigCountWidth(word.size())) << "length " << word.size();
  return BigToStr(r);
}
inline std::string Count(const std::string& word, int threads, ProgressLog& log) {
  const BigNumber r = CountSubsequencesBig(
      word, log.Callbacks(), {threads, TCountKernel::kAuto, TCountMethod::kLetterByLetter});
  EXPECT_EQ(r.size(), BigCountWidth(word.size())) << "length " << word.size();
  return BigToStr(r);
}

// Letter by letter from the front only, and from both ends at any length.
struct EndsCase {
  const char* name;
  TCountMethod method;
};
constexpr EndsCase kEveryEnds[] = {{"from the front", TCountMethod::kLetterByLetterFromFront},
                                   {"from both ends", TCountMethod::kLetterByLetterFromBothEnds}};

// The product tree, whatever the choice between the methods would take.
inline TCountOptions Tree(int threads) {
  return {threads, TCountKernel::kAuto, TCountMethod::kProductTree};
}

inline std::string TreeCount(const std::string& word, int threads) {
  const BigNumber r = CountSubsequencesBig(word, {}, Tree(threads));
  EXPECT_EQ(r.size(), BigCountWidth(word.size())) << "length " << word.size();
  return BigToStr(r);
}
