#pragma once
// The platform's error classes. Each carries the exact text that the top-level
// error report shows; texts are UTF-8 (the platform's own texts are German).

#include <stdexcept>
#include <string>

namespace platform {

/// Base of every error the programs raise; `what()` is the text to show.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

/// Integer division by zero, also raised to refuse over-long enumerations.
class EDivByZero : public Exception {
 public:
  EDivByZero();
};

/// The work would not fit in memory; raised before it starts.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
};

/// A file operation failed; `Code()` is the platform's error code.
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);
  int Code() const { return code_; }
  /// The platform's German text for an I/O error code.
  static std::string TextFor(int code);

 private:
  int code_;
};

/// A character that Windows-1252 cannot hold.
class EEncodingError : public Exception {
 public:
  EEncodingError(char32_t character, std::size_t position);
  std::size_t Position() const { return position_; }

 private:
  std::size_t position_;
};

/// Text that is not valid UTF-8, such as a command-line argument in another encoding.
class EMalformedUtf8 : public Exception {
 public:
  /// `byte_position`: 1-based position of the first byte of the sequence that is wrong.
  explicit EMalformedUtf8(std::size_t byte_position);
  std::size_t BytePosition() const { return byte_position_; }

 private:
  std::size_t byte_position_;
};

/// A result that does not fit in the range the computation works in.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};

/// The text to show for any exception: an allocation that fails (std::bad_alloc) is the
/// platform's out-of-memory error, never the name of a C++ type.
std::string ExceptionText(const std::exception& error);

}  // namespace platform
