// GMP's allocations during a count: a failure draws on the reserve and marks the count
// short instead of aborting; with no reserve left the process ends with the error status.

#include "kalvor/exact_count/gmp_memory.h"

#include <gmp.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "tests/child_process.h"

// Address-space limits as Linux sets them, in forked children.
#if !defined(_WIN32)
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A GMP number of `bytes` bytes, allocated at once.
void AllocateNumber(std::size_t bytes) {
  mpz_t x;
  mpz_init2(x, static_cast<mp_bitcnt_t>(bytes * 8));
  mpz_setbit(x, bytes * 8 - 1);
  mpz_clear(x);
}

TEST(GmpMemory, AFailedAllocationDrawsOnTheReserveAndMarksTheCountShort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  const std::string answer = child_process::TextFromChild([]() -> std::string {
    if (!child_process::LimitBeyondNow(RLIMIT_AS, "VmSize:", 96 * kMiB)) return "no limit";
    const exact_count::TGmpMemoryScope scope(64 * kMiB);
    AllocateNumber(8 * kMiB);
    if (scope.Short()) return "short after an allocation that fitted";
    // 48 MiB do not fit beside the reserve; with it released they do.
    AllocateNumber(48 * kMiB);
    try {
      scope.ThrowIfShort();
    } catch (const platform::EOutOfMemory& error) {
      return error.what();
    }
    return "not marked short";
  });
  EXPECT_EQ(answer, "Zu wenig Arbeitsspeicher");
}

// A large block freed while blocks are kept is given again to the next number of about its
// size, and a realloc that stays within its room keeps it; an allocation that would not fit
// beside the kept blocks frees them first instead of drawing on the reserve.
TEST(GmpMemory, FreedLargeBlocksAreGivenAgainAndFreedWhenRoomRunsShort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  const std::string answer = child_process::TextFromChild([]() -> std::string {
    if (!child_process::LimitBeyondNow(RLIMIT_AS, "VmSize:", 160 * kMiB)) return "no limit";
    const exact_count::TGmpMemoryScope scope(16 * kMiB);
    const exact_count::TGmpBlockKeeping keeping(96 * kMiB);
    const auto limbs_of = [](std::size_t bytes) {
      mpz_t x;
      mpz_init2(x, static_cast<mp_bitcnt_t>(bytes * 8));
      const void* at = mpz_limbs_read(x);
      mpz_clear(x);
      return at;
    };
    const void* first = limbs_of(64 * kMiB);
    if (limbs_of(63 * kMiB) != first) return "not given again";
    mpz_t grown;
    mpz_init2(grown, 64 * kMiB * 8);
    if (mpz_limbs_read(grown) != first) return "not given again to a number";
    mpz_realloc2(grown, (64 * kMiB + 4096) * 8);
    if (mpz_limbs_read(grown) != first) return "moved on a realloc within its room";
    mpz_clear(grown);
    // 96 MiB fit only once the kept 64 MiB are gone; the reserve is not needed for that.
    AllocateNumber(96 * kMiB);
    return scope.Short() ? "drew on the reserve" : "given again, then freed";
  });
  EXPECT_EQ(answer, "given again, then freed");
}

// A large block holds at most a sixteenth more than its number (the count's need counts no
// more for it): shrunk below that, the number moves to a block of its size, its value kept.
TEST(GmpMemory, ALargeBlockShrunkBelowItsRoomMovesWithItsValue) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  const std::string answer = child_process::TextFromChild([]() -> std::string {
    const exact_count::TGmpMemoryScope scope(16 * kMiB);
    const exact_count::TGmpBlockKeeping keeping(96 * kMiB);
    mpz_t x;
    mpz_init2(x, 64 * kMiB * 8);
    const void* first = mpz_limbs_read(x);
    const mp_bitcnt_t top = 16 * kMiB * 8 - 1;
    mpz_setbit(x, top);
    mpz_setbit(x, 5);
    mpz_realloc2(x, 63 * kMiB * 8);  // 66 MiB of room: within a sixteenth, it stays
    const bool stayed = mpz_limbs_read(x) == first;
    mpz_realloc2(x, 16 * kMiB * 8);
    const bool moved = mpz_limbs_read(x) != first;
    const bool kept =
        mpz_sizeinbase(x, 2) == top + 1 && mpz_tstbit(x, 5) == 1 && mpz_popcount(x) == 2;
    mpz_clear(x);
    if (!stayed) return "moved within its room";
    if (!moved) return "stayed in a block four times its size";
    return kept ? "moved, value kept" : "value lost";
  });
  EXPECT_EQ(answer, "moved, value kept");
}

TEST(GmpMemory, WithoutRoomEvenInTheReserveTheProcessEndsWithTheErrorStatus) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs the address space itself";
#endif
  const child_process::ChildEnd end = child_process::RunChild([](int fd) {
    dup2(fd, STDERR_FILENO);
    if (!child_process::LimitBeyondNow(RLIMIT_AS, "VmSize:", 48 * kMiB)) _exit(3);
    const exact_count::TGmpMemoryScope scope(8 * kMiB);
    AllocateNumber(128 * kMiB);
  });
  const int status = end.status;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(end.text, "Zu wenig Arbeitsspeicher\n");
}

}  // namespace
#endif
