#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/errors.h"
#include "platform/memory.h"

namespace platform {

namespace {

constexpr int kReadBeyondEnd = 100;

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

std::string ReadWholeFile(const std::string& name) {
  // A name with a NUL byte in it cannot reach the file system whole.
  if (name.find('\0') != std::string::npos) throw EInOutError(3);
  FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) RaiseErrno(errno);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) RaiseErrno(errno);
  // Opening a directory for reading succeeds here; reading it is what is refused.
  if (S_ISDIR(status.st_mode)) RaiseErrno(EISDIR);
  const auto size = static_cast<std::size_t>(status.st_size);
  RequireMemory(size);
  std::string content(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const std::size_t chunk = std::min<std::size_t>(size - done, std::size_t{1} << 30);
    const ssize_t got = ::read(file.Get(), content.data() + done, chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    if (got == 0) throw EInOutError(kReadBeyondEnd);  // the file shrank since fstat
    done += static_cast<std::size_t>(got);
  }
  return content;
}

}  // namespace platform
