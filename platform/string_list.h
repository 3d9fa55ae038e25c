#pragma once
// The platform's string list: an ordered list of Windows-1252 byte strings with a
// locale-aware, case-insensitive sort. All entries live in one byte buffer with an
// offset per entry, so a list of millions of short strings costs little more than its
// bytes.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The ICU locale that the user's start-up settings (LC_ALL, LC_COLLATE, LANG) name, for
/// sorting. The C and POSIX locales give "root": ICU's own default for them
/// (en_US_POSIX) does not ignore case.
std::string UserSortLocale();

class TStringList {
 public:
  TStringList() = default;

  void Add(std::string_view s);
  std::size_t Count() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  /// The bytes of all entries together.
  std::size_t Bytes() const { return bytes_.size(); }
  /// Entry by 0-based index; valid until the list changes.
  std::string_view Strings(std::size_t index) const {
    return std::string_view(bytes_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
  }
  std::string_view operator[](std::size_t index) const { return Strings(index); }
  /// Removes every entry and releases the storage.
  void Clear();
  /// Makes room for `count` entries of `bytes` bytes in all.
  void Reserve(std::size_t count, std::size_t bytes);

  /// Sorts by the user's locale (UserSortLocale), case ignored, the empty string first;
  /// entries that the locale orders as equal stand in exact byte order, so equal entries
  /// always stand together. Raises EOutOfMemory, leaving the list as it was, when the
  /// sort's working memory does not fit.
  void Sort();
  /// The same with an explicit ICU locale name ("root", "de", ...).
  void Sort(const std::string& locale);

  /// Storage of a list of `count` entries of `bytes` bytes in all.
  static std::size_t ListMemory(std::size_t count, std::size_t bytes);
  /// The most that Sort needs besides the list itself, for `count` entries of `bytes`
  /// bytes, with sort keys estimated at two bytes a character (Windows-1252 text in the
  /// usual locales takes one to two); longer keys are checked as they are made.
  static std::size_t SortMemory(std::size_t count, std::size_t bytes);

 private:
  std::string bytes_;
  // Entry i is bytes_[offsets_[i], offsets_[i + 1]); empty, not {0}, while there are no
  // entries, so that a list that was moved from is an empty list.
  std::vector<std::size_t> offsets_;
};

/// Writes the entries to `out` in UTF-8, each followed by a line feed, converting a block
/// of lines at a time so that millions of lines need no second copy. Returns false when
/// writing failed.
bool WriteUtf8Lines(std::FILE* out, const TStringList& lines);

}  // namespace platform
