/*
 * Keeps entries as bytes laid end to end, plus an offset array with one more element than there
 * are entries, and picks the locale for sorting them. Entries arrive either singly through Add, or
 * in bulk: AppendUnwritten sizes the arrays, then TSlots writers fill them. Offsets start in
 * narrow_; Widen moves them to wide_ before the byte total passes UINT32_MAX, and a non-empty
 * wide_ then marks which array is live.
 */
#include "platform/string_list.h"

#if !defined(_WIN32)
#include <unicode/ucol.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/large_pages.h"
#include "platform/threads.h"

namespace platform {

#if !defined(_WIN32)
std::string UserSortLocale() {
  const char* name = nullptr;
  // The first variable with a non-empty value decides, even if it says C: LC_ALL=C with LANG=de_DE
  // gives "root".
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) return "root";
  std::string locale(name);
  // "de_DE.UTF-8@euro" -> "de_DE"
  locale = locale.substr(0, locale.find_first_of(".@"));
  // Tested after the suffix is cut, so that "C.UTF-8" counts as "C".
  if (locale.empty() || locale == "C" || locale == "POSIX") return "root";
  // ICU sorts a name it does not know in the root order, but refuses some outright (a
  // language part of many letters, for one). Every name it cannot open is unknown alike:
  // the user's settings pick an order, they are no reason for the sort to fail.
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale.c_str(), &status);
  ucol_close(collator);
  if (U_FAILURE(status)) return "root";
  return locale;
}
#endif

void TStringList::Add(std::string_view s) {
  if (wide_.empty() && bytes_.size() + s.size() > UINT32_MAX) Widen();
  if (wide_.empty()) {
    if (narrow_.empty()) narrow_.push_back(0);
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    narrow_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  } else {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    wide_.push_back(bytes_.size());
  }
}

void TStringList::Widen() {
  wide_.assign(narrow_.begin(), narrow_.end());
  // Without this zero an empty list would leave wide_ empty, and callers would go on using
  // narrow_.
  if (wide_.empty()) wide_.push_back(0);
  narrow_ = TBuffer<std::uint32_t>();
}

void TStringList::Clear() {
  // A long list's pages go back on all usable CPUs first (see ReleasePages).
  ReleasePages({{bytes_.data(), bytes_.size()},
                {narrow_.data(), narrow_.size() * sizeof(std::uint32_t)},
                {wide_.data(), wide_.size() * sizeof(std::uint64_t)}},
               UsableCpus());
  bytes_ = TBuffer<char>();
  narrow_ = TBuffer<std::uint32_t>();
  wide_ = TBuffer<std::uint64_t>();
}

void TStringList::Reserve(std::size_t count, std::size_t bytes) {
  // Widening up front spares a later copy of all the offsets.
  if (wide_.empty() && bytes > UINT32_MAX) Widen();
  if (wide_.empty()) {
    if (narrow_.empty()) narrow_.push_back(0);
    narrow_.reserve(count + 1);
  } else {
    wide_.reserve(count + 1);
  }
  bytes_.reserve(bytes);
}

void TStringList::AppendUnwritten(std::size_t count, std::size_t bytes) {
  if (wide_.empty() && bytes_.size() + bytes > UINT32_MAX) Widen();
  if (wide_.empty()) {
    if (narrow_.empty()) narrow_.push_back(0);
    narrow_.resize(narrow_.size() + count);
  } else {
    wide_.resize(wide_.size() + count);
  }
  bytes_.resize(bytes_.size() + bytes);
}

// Takes raw pointers into the list's buffers, so a writer must be made after AppendUnwritten and
// is stale once they reallocate.
TStringList::TSlots::TSlots(TStringList& list, std::size_t entry, std::size_t byte)
    : bytes_(list.bytes_.data()),
      narrow_(list.wide_.empty() ? list.narrow_.data() : nullptr),
      wide_(list.wide_.empty() ? nullptr : list.wide_.data()),
      entry_(entry),
      byte_(byte) {}

void TStringList::TSlots::Add(std::string_view s) {
  if (!s.empty()) std::memcpy(bytes_ + byte_, s.data(), s.size());
  byte_ += s.size();
  // Stores the entry's end, which is the next one's start; a writer's own first start comes from
  // the leading zero or the preceding writer.
  ++entry_;
  if (narrow_ != nullptr) {
    narrow_[entry_] = static_cast<std::uint32_t>(byte_);
  } else {
    wide_[entry_] = byte_;
  }
}

// Three entries of 10 bytes in all take 10 + 4 * 4 = 26 bytes.
std::size_t TStringList::ListMemory(std::size_t count, std::size_t bytes) {
  const std::size_t offset = bytes > UINT32_MAX ? sizeof(std::uint64_t) : sizeof(std::uint32_t);
  return bytes + (count + 1) * offset;
}

}  // namespace platform
