#pragma once
// Reading a whole file in one go, with the platform's I/O errors.

#include <string>

namespace platform {

/// The platform's I/O error code for a POSIX errno value: 2 file not found, 3 invalid
/// file name or path, 4 too many open files, 5 access refused, 30 read fault, 21 device
/// not ready; anything else 1000 + errno, so it cannot be mistaken for one of those.
int InOutCodeOfErrno(int error_number);

/// The whole content of the file `name` (a name in the file system's encoding, as its
/// bytes are given to the system). Raises EInOutError when the file cannot be opened or
/// read (a directory is refused access; fewer bytes than its size is code 100), and
/// EOutOfMemory, before reading, when the content would not fit in memory.
std::string ReadWholeFile(const std::string& name);

}  // namespace platform
