// The memory check: the process's own limits (address space and data in a child process,
// memory cgroups v2 and v1 laid out in a temporary folder) and a failed allocation
// shown as the platform's out-of-memory error.

#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <string>

#include "platform/errors.h"
#include "tests/child_process.h"
#include "tests/temp_folder.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

TEST(MemoryLimits, AProcessLimitLeavesOnlyWhatIsNotMappedYet) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
#endif
  struct Case {
    const char* name;
    int resource;
    const char* status_key;
  };
  const Case cases[] = {{"address space", RLIMIT_AS, "VmSize:"}, {"data", RLIMIT_DATA, "VmData:"}};
  for (const Case& c : cases) {
    const std::string answer = child_process::TextFromChild([&]() -> std::string {
      if (!child_process::LimitBeyondNow(c.resource, c.status_key, 64 * kMiB)) {
        return "setrlimit failed";
      }
      const std::size_t left = platform::AddressSpaceRemaining();
      if (left > 64 * kMiB || left < 32 * kMiB) return "left " + std::to_string(left);
      if (platform::AvailableMemory() > left) return "the limit is not in AvailableMemory";
      try {
        platform::RequireMemory(96 * kMiB);
      } catch (const platform::EOutOfMemory&) {
        return "refused";
      }
      return "96 MiB accepted";
    });
    EXPECT_EQ(answer, "refused") << c.name;
  }
  EXPECT_EQ(platform::AddressSpaceRemaining(), kUnlimited) << "the test runs without limits";
}

// A system root in a temporary folder: /proc/self/cgroup, /proc/self/mountinfo and the
// cgroup files.
class CgroupLimits : public temp_folder::TempFolderTest {
 protected:
  void Put(const std::string& path, const std::string& content) {
    const std::filesystem::path file = Folder() + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  // Mount lines as the kernel writes them, for a v2 hierarchy and a v1 memory hierarchy.
  static std::string Mounts(const std::string& v2_root, const std::string& v1_root) {
    return "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
           "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
           "35 32 0:32 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
           "36 32 0:33 " +
           v1_root +
           " /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup "
           "rw,memory\n"
           "42 32 0:39 " +
           v2_root + " /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
  }
  std::size_t Remaining() const { return platform::CgroupMemoryRemaining(Folder()); }
};

TEST_F(CgroupLimits, V2TakesTheSmallestRoomOfTheProcessGroupAndEveryGroupAboveIt) {
  Put("/proc/self/cgroup", "0::/user.slice/app/session\n");
  Put("/proc/self/mountinfo", Mounts("/", "/"));
  const std::string base = "/sys/fs/cgroup/unified";
  Put(base + "/user.slice/memory.max", "max\n");
  Put(base + "/user.slice/memory.current", "900000000\n");
  Put(base + "/user.slice/app/memory.max", "1000000000\n");
  Put(base + "/user.slice/app/memory.current", "600000000\n");
  Put(base + "/user.slice/app/session/memory.max", "800000000\n");
  Put(base + "/user.slice/app/session/memory.current", "300000000\n");
  EXPECT_EQ(Remaining(), 400000000u) << "the parent's limit binds";

  Put(base + "/user.slice/app/memory.max", "max\n");
  EXPECT_EQ(Remaining(), 500000000u) << "the process's own limit binds";

  Put(base + "/user.slice/app/session/memory.current", "900000000\n");
  EXPECT_EQ(Remaining(), 0u) << "usage beyond the limit";
}

TEST_F(CgroupLimits, V1ReadsTheMemoryHierarchyAlsoWhenItSharesItsMount) {
  // Only the memory line counts; the v2 line points at a group without limits.
  Put("/proc/self/cgroup", "9:name=systemd:/\n4:memory:/jobs/42\n2:cpu,cpuacct:/other\n0::/\n");
  Put("/proc/self/mountinfo", Mounts("/", "/"));
  const std::string base = "/sys/fs/cgroup/memory";
  Put(base + "/memory.limit_in_bytes", "9223372036854771712\n");
  Put(base + "/memory.usage_in_bytes", "5000000000\n");
  Put(base + "/jobs/42/memory.limit_in_bytes", "536870912\n");
  Put(base + "/jobs/42/memory.usage_in_bytes", "36870912\n");
  EXPECT_EQ(Remaining(), 500000000u);

  Put("/proc/self/cgroup", "4:cpu,memory:/jobs/42\n");
  EXPECT_EQ(Remaining(), 500000000u) << "memory listed with another controller";
}

TEST_F(CgroupLimits, AMountOfPartOfTheHierarchyIsFollowedFromItsRoot) {
  // A container sees its own group mounted at the top of the hierarchy.
  Put("/proc/self/cgroup", "0::/docker/abc/worker\n");
  Put("/proc/self/mountinfo", Mounts("/docker/abc", "/"));
  Put("/sys/fs/cgroup/unified/memory.max", "2000000\n");
  Put("/sys/fs/cgroup/unified/memory.current", "1000000\n");
  Put("/sys/fs/cgroup/unified/worker/memory.max", "max\n");
  Put("/sys/fs/cgroup/unified/worker/memory.current", "10\n");
  EXPECT_EQ(Remaining(), 1000000u);
}

TEST_F(CgroupLimits, NoLimitAnywhereIsUnlimited) {
  EXPECT_EQ(Remaining(), kUnlimited) << "nothing to read";
  Put("/proc/self/cgroup", "0::/\n");
  Put("/proc/self/mountinfo", Mounts("/", "/"));
  EXPECT_EQ(Remaining(), kUnlimited) << "the root group has no limit files";

  Put("/proc/self/cgroup", "4:memory:/jobs/7\n");
  Put("/sys/fs/cgroup/memory/jobs/7/memory.limit_in_bytes", "9223372036854771712\n");
  EXPECT_EQ(Remaining(), kUnlimited) << "v1's no-limit value, its usage unreadable";
}

// Without a free descriptor the limit files cannot be read: the check says so instead
// of refusing the need as out of memory (or passing it unchecked).
// malloc keeps freed blocks below its threshold for reuse, and raises the threshold with
// each large block of its own it frees (up to 32 MiB): once fixed, a block of the size
// fixed comes from the system after a larger one was freed, and goes back when freed.
TEST(MemoryLimits, BlocksFromTheFixedSizeOnComeFromTheSystemAndGoBack) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "glibc's own malloc only";
#else
  void* larger = std::malloc(24 * kMiB);  // freed, it would raise the threshold past 2 MiB
  ASSERT_NE(larger, nullptr);
  std::memset(larger, 1, 24 * kMiB);
  std::free(larger);
  platform::FixSystemBlockSize(kMiB);
  const std::size_t before = mallinfo2().hblkhd;
  void* block = std::malloc(2 * kMiB);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 2 * kMiB);
  EXPECT_GE(mallinfo2().hblkhd, before + 2 * kMiB);
  std::free(block);
  EXPECT_EQ(mallinfo2().hblkhd, before);
#endif
}

TEST(MemoryLimits, NoFreeDescriptorIsTheRealCauseNotOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need free descriptors";
#endif
  // The sanitizers' first check of a thrown class, and of a call on it, needs a
  // descriptor: meet both here first, before the child has none left.
  try {
    throw platform::EInOutError(4);
  } catch (const platform::EInOutError& error) {
    EXPECT_EQ(std::to_string(error.Code()) + " " + error.what(), "4 Zu viele geöffnete Dateien");
  }
  const std::string answer = child_process::TextFromChild([]() -> std::string {
    if (!child_process::LimitBeyondNow(RLIMIT_AS, "VmSize:", 512 * kMiB)) return "no limit";
    const struct rlimit files { 16, 16 };
    setrlimit(RLIMIT_NOFILE, &files);
    while (dup(0) >= 0) {
    }
    try {
      platform::RequireMemory(64 * kMiB);
    } catch (const platform::EInOutError& error) {
      return std::to_string(error.Code()) + " " + error.what();
    } catch (const platform::Exception& error) {
      return error.what();
    }
    return "passed";
  });
  EXPECT_EQ(answer, "4 Zu viele geöffnete Dateien");
}

TEST(OutOfMemory, AFailedAllocationIsShownAsThePlatformError) {
  EXPECT_EQ(platform::ExceptionText(std::bad_alloc()), "Zu wenig Arbeitsspeicher");
  EXPECT_EQ(platform::ExceptionText(std::bad_array_new_length()), "Zu wenig Arbeitsspeicher");
  EXPECT_EQ(platform::ExceptionText(platform::EInOutError(2)), "Datei nicht gefunden");
}

}  // namespace
