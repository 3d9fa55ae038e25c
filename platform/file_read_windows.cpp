// Reading a whole file on Windows: CreateFileW with the name converted from UTF-8, then
// ReadFile. Disk files are read in one block of their size; pipes and consoles to their
// end, as on Linux.

#include <windows.h>
// io.h after windows.h: _get_osfhandle.
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/file_read.h"
#include "platform/memory.h"

namespace platform {

namespace {

constexpr int kReadBeyondEnd = 100;
constexpr int kInvalidName = 3;

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

[[noreturn]] void RaiseLastError() {
  const DWORD error = GetLastError();
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw EOutOfMemory();
  throw EInOutError(InOutCodeOfWindowsError(error));
}

// Reads up to `size` bytes at `buffer`; returns the count read, 0 at the end. A pipe
// whose writer has closed it has ended, as has a console at Ctrl+Z.
std::size_t ReadSome(HANDLE handle, char* buffer, std::size_t size) {
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
  DWORD got = 0;
  if (ReadFile(handle, buffer, chunk, &got, nullptr) != 0) return got;
  if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return 0;
  RaiseLastError();
}

std::string ReadBlock(HANDLE handle, std::size_t size) {
  RequireMemory(size);
  std::string content(size, '\0');
  for (std::size_t done = 0; done < size;) {
    const std::size_t got = ReadSome(handle, content.data() + done, size - done);
    if (got == 0) throw EInOutError(kReadBeyondEnd);  // the file shrank since its size was read
    done += got;
  }
  return content;
}

// Without a size: the buffer doubles as it fills, each new one checked against the
// memory left first.
std::string ReadToEnd(HANDLE handle) {
  constexpr std::size_t kFirstBuffer = std::size_t{64} << 10;
  std::string content;
  std::size_t done = 0;
  while (true) {
    if (done == content.size()) {
      const std::size_t capacity = std::max(kFirstBuffer, 2 * done);
      RequireMemory(capacity);
      content.resize(capacity);
    }
    const std::size_t got = ReadSome(handle, content.data() + done, content.size() - done);
    if (got == 0) break;
    done += got;
  }
  content.resize(done);
  return content;
}

std::string ReadHandle(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return ReadToEnd(handle);
  LARGE_INTEGER size{};
  LARGE_INTEGER offset{};
  if (GetFileSizeEx(handle, &size) == 0) RaiseLastError();
  // Standard input may have been read from before.
  if (SetFilePointerEx(handle, LARGE_INTEGER{}, &offset, FILE_CURRENT) == 0) offset.QuadPart = 0;
  if (size.QuadPart == 0) return ReadToEnd(handle);
  const LONGLONG left = std::max<LONGLONG>(0, size.QuadPart - offset.QuadPart);
  // A 32-bit process cannot hold a file of 4 GiB or more.
  return ReadBlock(handle, SizeInMemory(static_cast<std::uint64_t>(left)));
}

}  // namespace

int InOutCodeOfWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
      return kInvalidName;
    case ERROR_TOO_MANY_OPEN_FILES:
      return 4;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return 5;
    case ERROR_NOT_READY:
    case ERROR_PIPE_BUSY:
      return 21;
    case ERROR_READ_FAULT:
      return 30;
    case 100:
    case 101:
    case 106:
      return static_cast<int>(1000 + error);
    default:
      return static_cast<int>(error);
  }
}

namespace {

// Opens `name` for reading as ReadWholeFile does.
HANDLE OpenForReading(const std::string& name) {
  // A name with a NUL in it cannot reach the system whole; one that is not UTF-8 names
  // no file.
  if (name.empty() || name.find('\0') != std::string::npos) throw EInOutError(kInvalidName);
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                         static_cast<int>(name.size()), nullptr, 0);
  if (length == 0) throw EInOutError(kInvalidName);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                      wide.data(), length);
  // Others may read and write it meanwhile, as a file opened on Linux allows.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) RaiseLastError();
  return file;
}

HANDLE HandleOf(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    throw EInOutError(InOutCodeOfWindowsError(ERROR_INVALID_HANDLE));
  }
  return handle;
}

// The bytes a disk file's size says are left from its offset, or 0 for anything else.
std::size_t SizeLeft(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER size{};
  LARGE_INTEGER offset{};
  if (GetFileSizeEx(handle, &size) == 0) RaiseLastError();
  if (SetFilePointerEx(handle, LARGE_INTEGER{}, &offset, FILE_CURRENT) == 0) offset.QuadPart = 0;
  return SizeInMemory(
      static_cast<std::uint64_t>(std::max<LONGLONG>(0, size.QuadPart - offset.QuadPart)));
}

void ReadHandleInBlocks(HANDLE handle, std::size_t block,
                        const std::function<void(std::size_t)>& size,
                        const std::function<void(std::string_view)>& take) {
  const std::size_t left = SizeLeft(handle);
  size(left);
  std::string buffer(std::max<std::size_t>(block, 1), '\0');
  for (std::size_t done = 0; left == 0 || done < left;) {
    const std::size_t want = left == 0 ? buffer.size() : std::min(buffer.size(), left - done);
    const std::size_t got = ReadSome(handle, buffer.data(), want);
    if (got == 0) {
      if (left == 0) break;
      throw EInOutError(kReadBeyondEnd);  // the file shrank since its size was read
    }
    take(std::string_view(buffer.data(), got));
    done += got;
  }
}

}  // namespace

std::string ReadWholeFile(const std::string& name, std::chrono::milliseconds) {
  FileHandle file(OpenForReading(name));
  return ReadHandle(file.Get());
}

void ReadFileInBlocks(const std::string& name, std::size_t block,
                      const std::function<void(std::size_t)>& size,
                      const std::function<void(std::string_view)>& take,
                      std::chrono::milliseconds) {
  FileHandle file(OpenForReading(name));
  ReadHandleInBlocks(file.Get(), block, size, take);
}

void ReadDescriptorInBlocks(int fd, std::size_t block, const std::function<void(std::size_t)>& size,
                            const std::function<void(std::string_view)>& take) {
  ReadHandleInBlocks(HandleOf(fd), block, size, take);
}

std::string ReadWholeDescriptor(int fd) { return ReadHandle(HandleOf(fd)); }

}  // namespace platform
