#pragma once
// Reading a whole file in one go, with the platform's I/O errors.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

#if !defined(_WIN32)
/// The platform's I/O error code for a POSIX errno value: 2 file not found, 3 invalid
/// file name or path, 4 too many open files, 5 access refused, 30 read fault, 21 device
/// not ready; anything else 1000 + errno, so it cannot be mistaken for one of those.
int InOutCodeOfErrno(int error_number);
#else
/// The platform's I/O error code for a Windows error code (GetLastError): 2 file not
/// found, 3 invalid file name or path (every name the system refuses), 4 too many open
/// files, 5 access refused (a sharing or lock violation too), 30 read fault, 21 device
/// not ready (a busy pipe too): Windows' own numbers for these; anything else is the
/// Windows code itself, or 1000 + it where it would be taken for 100, 101 or 106.
int InOutCodeOfWindowsError(unsigned long error);
#endif

/// How long ReadWholeFile waits for a writer to open a FIFO.
inline constexpr std::chrono::milliseconds kFifoWriterWait{2000};

/// The whole content of the file `name` (a name in the file system's encoding, as its
/// bytes are given to the system). A regular file is read as long as its size says, in
/// one block read; one that reports the size 0 (as those under /proc do) is read to its
/// end. Anything else that can be read (a device, a pipe, a FIFO) is read to its end.
/// A FIFO that no writer opens within `writer_wait` is refused as a device that is not
/// ready (code 21); one that has a writer is read until the last writer closes it.
/// Raises EInOutError when the file cannot be opened or read (a directory is refused
/// access; fewer bytes than its size is code 100), and EOutOfMemory, before reading or
/// as the content grows, when it would not fit in memory.
std::string ReadWholeFile(const std::string& name,
                          std::chrono::milliseconds writer_wait = kFifoWriterWait);

/// The whole rest of the open descriptor `fd` (such as standard input), read as
/// ReadWholeFile reads an open file: a regular file from its current offset to its
/// size, anything else to its end. The descriptor stays open.
/// On Windows, names are UTF-8 and opened as Unicode names; disk files are read as above,
/// pipes and consoles to their end (a pipe's writer closing it ends it); there are no
/// FIFOs to wait for, so `writer_wait` is not used.
std::string ReadWholeDescriptor(int fd);

/// Reads the file `name` as ReadWholeFile does, with the same errors, but hands its content
/// to `take` in blocks of at most `block` bytes as they arrive instead of holding it whole
/// (nothing here checks memory: what the content needs is the caller's to check). `size`
/// is called once first, with the bytes a regular file's size says will come, or 0 when
/// the file has no true size (a pipe, a FIFO, a device, a file under /proc).
void ReadFileInBlocks(const std::string& name, std::size_t block,
                      const std::function<void(std::size_t)>& size,
                      const std::function<void(std::string_view)>& take,
                      std::chrono::milliseconds writer_wait = kFifoWriterWait);
/// The same for the rest of the open descriptor `fd`, read as ReadWholeDescriptor reads it.
void ReadDescriptorInBlocks(int fd, std::size_t block, const std::function<void(std::size_t)>& size,
                            const std::function<void(std::string_view)>& take);

}  // namespace platform
