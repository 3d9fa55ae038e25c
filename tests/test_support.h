#pragma once
// What every test binary shares: the pinned locale, asserting an error by its type and
// text, the entries of a list as plain strings to compare, and where two long texts differ.

#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace test_support {

/// Sets the locale environment every test runs in (C.UTF-8, nothing else), whatever the
/// caller's shell had, and makes it the C library's locale. The test mains call it before
/// any test starts; a test that changes the environment calls it again when it ends.
void PinLocale();

/// The entries of a string list, or the lines of a memo, in order.
template <class List>
std::vector<std::string> Entries(const List& list) {
  std::vector<std::string> entries;
  entries.reserve(list.Count());
  for (std::size_t i = 0; i < list.Count(); ++i) {
    if constexpr (requires { list.Line(i); }) {
      entries.emplace_back(list.Line(i));
    } else {
      entries.emplace_back(list[i]);
    }
  }
  return entries;
}

/// Empty where the texts are equal, else where they first differ: gtest's own message for
/// texts of megabytes would take minutes to make.
inline std::string Difference(const std::string& written, const std::string& expected) {
  if (written == expected) return "";
  std::size_t at = 0;
  while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
  return "first difference at byte " + std::to_string(at) + " of " +
         std::to_string(expected.size()) + " (written " + std::to_string(written.size()) + ")";
}

}  // namespace test_support

/// Expects `statement` to throw `exception_type` (or a class derived from it) whose
/// `what()` is exactly `message`; any other outcome fails the test and says what
/// happened instead. Messages streamed after it (<<) name the case.
#define EXPECT_THROW_MSG(statement, exception_type, message)                      \
  switch (0)                                                                      \
  case 0:                                                                         \
  default:                                                                        \
    if (const std::string kv_throw_outcome_ =                                     \
            ::test_support::internal::ThrowOutcome<exception_type>(               \
                [&] { static_cast<void>(statement); }, message, #exception_type); \
        kv_throw_outcome_.empty()) {                                              \
    } else                                                                        \
      ADD_FAILURE() << #statement << ": " << kv_throw_outcome_ << "\n"

namespace test_support::internal {

// What went wrong, or nothing when `action` threw `E` with `message`.
template <class E, class Action>
std::string ThrowOutcome(Action&& action, const std::string& message, const char* type) {
  try {
    action();
  } catch (const E& error) {
    if (message == error.what()) return {};
    return std::string("threw ") + type + " with \"" + error.what() + "\", expected \"" + message +
           "\"";
  } catch (const std::exception& error) {
    return std::string("threw another exception with \"") + error.what() + "\", expected " + type;
  } catch (...) {
    return std::string("threw something that is no std::exception, expected ") + type;
  }
  return std::string("threw nothing, expected ") + type + " with \"" + message + "\"";
}

}  // namespace test_support::internal
