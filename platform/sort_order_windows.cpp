// The sort order on Windows: the system's own comparison, CompareString with
// NORM_IGNORECASE in the user's locale, the empty string first and entries that it takes
// as equal in byte order (so that only equal entries compare equal and copies stand
// together). Entries are Windows-1252 whatever the system's ANSI code page is: they are
// converted to UTF-16 by our own table and compared with the wide form, which is what
// CompareStringA does on a system whose ANSI code page is Windows-1252, and stays right
// on one whose code page is another. The list's sort (string_sort_windows.cpp) follows
// the same order through the system's sort keys.

#include <algorithm>
#include <string>

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/sort_order_windows.h"
#include "platform/string_list.h"

namespace platform {

namespace {

std::wstring WindowsLocaleName(const std::string& locale) {
  std::wstring name(locale.begin(), locale.end());
  std::replace(name.begin(), name.end(), L'_', L'-');
  return name;
}

}  // namespace

std::string UserSortLocale() { return ""; }

TSortOrder::TSortOrder(const std::string& locale) {
  if (locale.empty()) {
    user_ = true;
    return;
  }
  if (locale == "root") return;  // the invariant locale, L""
  // Names are ASCII; anything else cannot name a locale.
  const bool ascii =
      std::all_of(locale.begin(), locale.end(), [](char c) { return c > 0x20 && c < 0x7F; });
  locale_ = WindowsLocaleName(locale);
  if (!ascii || IsValidLocaleName(locale_.c_str()) == 0) {
    throw Exception("Sortierung nicht verfügbar: " + locale);
  }
}

TSortOrder::~TSortOrder() = default;

int TSortOrder::Compare(std::string_view a, std::string_view b) const {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
  // UTF-16 is what wchar_t holds on Windows.
  const std::u16string wa = Cp1252ToUtf16(a);
  const std::u16string wb = Cp1252ToUtf16(b);
  const int result =
      CompareStringEx(LocaleName(), kSortFlags, reinterpret_cast<const wchar_t*>(wa.data()),
                      static_cast<int>(wa.size()), reinterpret_cast<const wchar_t*>(wb.data()),
                      static_cast<int>(wb.size()), nullptr, nullptr, 0);
  if (result == CSTR_LESS_THAN) return -1;
  if (result == CSTR_GREATER_THAN) return 1;
  return a.compare(b);
}

// The system's comparison is known only through CompareString and its keys, which show
// nothing of how it weighs a letter.
std::optional<std::string> TSortOrder::LetterOrder(std::string_view /*letters*/) const {
  return std::nullopt;
}

std::optional<std::string> TSortOrder::LetterSequence(std::string_view /*letters*/) const {
  return std::nullopt;
}

bool TSortOrder::WalksInSequence(std::string_view /*sequence*/) const { return false; }

bool TSortOrder::LettersMayJoin(std::string_view /*letters*/) const { return true; }

std::optional<bool> TSortOrder::LettersJoinAtOnce(std::string_view /*letters*/) const {
  return true;
}

bool TSortOrder::ComparesInSequence(std::string_view /*sequence*/) const { return false; }

}  // namespace platform
