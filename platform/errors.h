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
  char32_t Character() const { return character_; }
  std::size_t Position() const { return position_; }

 private:
  char32_t character_;
  std::size_t position_;
};

/// A result that does not fit in the range the computation works in.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
