#include "platform/file_read.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <utility>

#include "platform/errors.h"
#include "platform/memory.h"

namespace platform {

namespace {

constexpr int kReadBeyondEnd = 100;
constexpr int kDeviceNotReady = 21;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void RaiseErrno(int error_number) {
  throw EInOutError(InOutCodeOfErrno(error_number));
}

// Reads up to `size` bytes at `buffer`, retrying after a signal; returns the count read.
std::size_t ReadSome(int fd, char* buffer, std::size_t size) {
  // Linux moves at most about 2 GiB in one read.
  const std::size_t chunk = std::min<std::size_t>(size, std::size_t{1} << 30);
  while (true) {
    const ssize_t got = ::read(fd, buffer, chunk);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) RaiseErrno(errno);
  }
}

// A file that ends before its size either shrank since fstat gave `file_size` (an error:
// part of it is gone) or never had that size: sysfs reports a page (4096 bytes) for every
// attribute, whatever it holds. Only the first still reports the size it had, so that is
// asked again, and a file whose size stands is taken as what it gave, as a /proc file
// that reports 0 is.
void ThrowIfShrank(int fd, off_t file_size) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) RaiseErrno(errno);
  if (now.st_size < file_size) throw EInOutError(kReadBeyondEnd);
}

// A file whose size is known: that many bytes in one block. `file_size` is the size fstat
// gave, of which `size` bytes are left to read.
std::string ReadBlock(int fd, std::size_t size, off_t file_size) {
  RequireMemory(size);
  std::string content(size, '\0');
  for (std::size_t done = 0; done < size;) {
    const std::size_t got = ReadSome(fd, content.data() + done, size - done);
    if (got == 0) {
      ThrowIfShrank(fd, file_size);
      content.resize(done);
      break;
    }
    done += got;
  }
  return content;
}

// Something without a size: read until it ends, the buffer doubling as it fills. Each
// new buffer is checked against the memory left, so an endless source such as
// /dev/zero ends with the out-of-memory error instead of taking all the memory there is.
std::string ReadToEnd(int fd, std::string content = {}) {
  constexpr std::size_t kFirstBuffer = std::size_t{64} << 10;
  std::size_t done = content.size();
  while (true) {
    if (done == content.size()) {
      const std::size_t capacity = std::max(kFirstBuffer, 2 * done);
      // The old and the new buffer exist together while it grows.
      RequireMemory(capacity);
      content.resize(capacity);
    }
    const std::size_t got = ReadSome(fd, content.data() + done, content.size() - done);
    if (got == 0) break;
    done += got;
  }
  content.resize(done);
  return content;
}

// Waits up to `wait` for a writer of the FIFO `fd` (opened without blocking) to write
// or to come and go. Returns a byte already read, if any. A writer that holds the FIFO
// open without writing yet counts as there: only then does a read without blocking
// find no data instead of the end.
std::string AwaitWriter(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  struct pollfd ready {
    fd, POLLIN, 0
  };
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (polled > 0) return {};
    if (polled == 0) break;
    if (errno != EINTR) RaiseErrno(errno);
  }
  char byte;
  const ssize_t got = ::read(fd, &byte, 1);
  if (got == 1) return std::string(1, byte);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
  throw EInOutError(kDeviceNotReady);
}

}  // namespace

int InOutCodeOfErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return 21;
    case EIO:
      return 30;
    default:
      return 1000 + error_number;
  }
}

namespace {

// What ReadWholeDescriptor reads of `fd`: the bytes left before a regular file's size (and
// that size), or nothing when it is to be read to its end.
struct ToRead {
  std::size_t left;
  off_t file_size;
};
std::optional<ToRead> SizeToRead(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) RaiseErrno(errno);
  // Opening a directory for reading succeeds here; reading it is what is refused.
  if (S_ISDIR(status.st_mode)) RaiseErrno(EISDIR);
  if (!S_ISREG(status.st_mode) || status.st_size == 0) return std::nullopt;
  // Standard input may have been read from before.
  const off_t offset = std::max<off_t>(0, ::lseek(fd, 0, SEEK_CUR));
  return ToRead{static_cast<std::size_t>(std::max<off_t>(0, status.st_size - offset)),
                status.st_size};
}

// Opens `name` as ReadWholeFile does and calls `read(fd, first)` with the open
// descriptor and what waiting for a FIFO's writer read of it already (only a FIFO gets
// that; it is read to its end).
template <typename Read>
auto WithOpenFile(const std::string& name, std::chrono::milliseconds writer_wait, Read&& read) {
  // A name with a NUL byte in it cannot reach the file system whole.
  if (name.find('\0') != std::string::npos) throw EInOutError(3);
  // Without O_NONBLOCK, opening a FIFO would wait for a writer for as long as none comes.
  FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) RaiseErrno(errno);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) RaiseErrno(errno);
  std::optional<std::string> first;
  if (S_ISFIFO(status.st_mode)) first = AwaitWriter(file.Get(), writer_wait);
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) RaiseErrno(errno);
  return read(file.Get(), std::move(first));
}

void ReadInBlocks(int fd, std::optional<std::string> first, std::size_t block,
                  const std::function<void(std::size_t)>& size,
                  const std::function<void(std::string_view)>& take) {
  const std::optional<ToRead> to_read = first ? std::nullopt : SizeToRead(fd);
  const std::optional<std::size_t> left =
      to_read ? std::optional<std::size_t>(to_read->left) : std::nullopt;
  size(left.value_or(0));
  if (first && !first->empty()) take(*first);
  // No larger than what a file's size says will come.
  std::string buffer(std::max<std::size_t>(left ? std::min(block, *left) : block, 1), '\0');
  std::size_t done = 0;
  while (!left || done < *left) {
    const std::size_t want = left ? std::min(buffer.size(), *left - done) : buffer.size();
    const std::size_t got = ReadSome(fd, buffer.data(), want);
    if (got == 0) {
      if (to_read) ThrowIfShrank(fd, to_read->file_size);
      break;
    }
    done += got;
    take(std::string_view(buffer.data(), got));
  }
}

}  // namespace

std::string ReadWholeDescriptor(int fd) {
  const std::optional<ToRead> to_read = SizeToRead(fd);
  return to_read ? ReadBlock(fd, to_read->left, to_read->file_size) : ReadToEnd(fd);
}

std::string ReadWholeFile(const std::string& name, std::chrono::milliseconds writer_wait) {
  return WithOpenFile(name, writer_wait, [](int fd, std::optional<std::string> first) {
    return first ? ReadToEnd(fd, std::move(*first)) : ReadWholeDescriptor(fd);
  });
}

void ReadDescriptorInBlocks(int fd, std::size_t block, const std::function<void(std::size_t)>& size,
                            const std::function<void(std::string_view)>& take) {
  ReadInBlocks(fd, std::nullopt, block, size, take);
}

void ReadFileInBlocks(const std::string& name, std::size_t block,
                      const std::function<void(std::size_t)>& size,
                      const std::function<void(std::string_view)>& take,
                      std::chrono::milliseconds writer_wait) {
  WithOpenFile(name, writer_wait, [&](int fd, std::optional<std::string> first) {
    ReadInBlocks(fd, std::move(first), block, size, take);
  });
}

}  // namespace platform
