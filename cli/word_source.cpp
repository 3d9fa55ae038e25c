/*
 * Reads a file, or standard input for the name "-", and can turn its text into a word without the
 * final line ending.
 */
#include "cli/word_source.h"

#include <unistd.h>

#include <exception>
#include <string_view>

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_read.h"
#include "platform/memory.h"

namespace cli {

namespace {

template <typename Action>
auto NamingTheFile(const std::string& name, Action action) {
  try {
    return action();
  } catch (const std::exception& error) {
    throw platform::Exception(name + ": " + platform::ExceptionText(error));
  }
}

}  // namespace

std::string ReadNamedFile(const std::string& name) {
  return NamingTheFile(name, [&] {
    return name == "-" ? platform::ReadWholeDescriptor(STDIN_FILENO)
                       : platform::ReadWholeFile(name);
  });
}

std::string ReadWordFrom(const std::string& name) {
  // Reading stays outside the wrapper below, or a read error would carry the name twice.
  std::string text = ReadNamedFile(name);
  return NamingTheFile(name, [&] {
    std::string_view word = text;
    if (word.size() >= 1 && word.back() == '\n') word.remove_suffix(1);
    // The size comparison holds only if a line feed was just removed: "AB\r\n" becomes "AB", but
    // "AB\r" keeps its carriage return.
    if (word.size() >= 1 && word.back() == '\r' && word.size() + 1 == text.size()) {
      word.remove_suffix(1);
    }
    // The word in Windows-1252 is a second copy beside the file's text.
    platform::RequireMemory(word.size());
    return platform::Utf8ToCp1252(word);
  });
}

}  // namespace cli
