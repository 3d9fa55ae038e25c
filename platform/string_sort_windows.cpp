// The string list's sort on Windows: the system's own comparison, CompareString with
// NORM_IGNORECASE in the user's locale, the empty string first and entries that it takes
// as equal in byte order (so that only equal entries compare equal and copies stand
// together). Entries are Windows-1252 whatever the system's ANSI code page is: they are
// converted to UTF-16 by our own table and compared with the wide form, which is what
// CompareStringA does on a system whose ANSI code page is Windows-1252, and stays right
// on one whose code page is another. A long list is sorted in parts on several threads,
// which are then merged; the order is total, so the result does not depend on them.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "platform/threads.h"

namespace platform {

namespace {

// Each thread gets at least this many entries: below it, starting the threads costs
// more than they gain.
constexpr std::size_t kEntriesPerThread = std::size_t{1} << 14;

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
      CompareStringEx(LocaleName(), NORM_IGNORECASE, reinterpret_cast<const wchar_t*>(wa.data()),
                      static_cast<int>(wa.size()), reinterpret_cast<const wchar_t*>(wb.data()),
                      static_cast<int>(wb.size()), nullptr, nullptr, 0);
  if (result == CSTR_LESS_THAN) return -1;
  if (result == CSTR_GREATER_THAN) return 1;
  return a.compare(b);
}

// The system's comparison is known only through CompareString, which shows nothing of
// how it weighs a letter.
std::optional<std::string> TSortOrder::LetterOrder(std::string_view /*letters*/) const {
  return std::nullopt;
}

std::optional<std::string> TSortOrder::LetterSequence(std::string_view /*letters*/) const {
  return std::nullopt;
}

bool TSortOrder::WalksInSequence(std::string_view /*sequence*/) const { return false; }

// The merge sort makes no keys and searches for no copies: what the caller knows of the
// entries changes nothing here.
std::uint64_t TStringList::SortMemory(std::uint64_t count, std::uint64_t bytes,
                                      TEntries /*entries*/) {
  // The order twice while the sorted parts are merged, then the order beside the list
  // in its new order.
  const std::uint64_t order = count * sizeof(std::uint32_t);
  return order + std::max(order, ListMemory(count, bytes));
}

void TStringList::Sort(const std::string& locale, TEntries entries) {
  Sort(TSortOrder(locale), entries);
}

void TStringList::Sort(const TSortOrder& order, TEntries /*entries*/) {
  const std::size_t n = Count();
  if (n < 2) return;
  RequireMemory(SortMemory(n, Bytes()));
  if (n >= UINT32_MAX) throw EOutOfMemory();
  std::vector<std::uint32_t> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = static_cast<std::uint32_t>(i);
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    return order.Compare(Strings(a), Strings(b)) < 0;
  };
  const std::size_t most = std::max<std::size_t>(1, n / kEntriesPerThread);
  const std::size_t parts = std::min<std::size_t>(UsableCpus(), most);
  const auto bound = [&](std::size_t part) { return sorted.begin() + part * n / parts; };
  ForEachItem(parts, static_cast<unsigned>(parts),
              [&](std::size_t part) { std::sort(bound(part), bound(part + 1), before); });
  // Neighbouring runs merged pairwise, the pairs of one round side by side.
  std::vector<std::uint32_t> merged(parts > 1 ? n : 0);
  for (std::size_t width = 1; width < parts; width *= 2) {
    const std::size_t pairs = (parts + 2 * width - 1) / (2 * width);
    ForEachItem(pairs, static_cast<unsigned>(pairs), [&](std::size_t pair) {
      const std::size_t first = 2 * width * pair;
      const auto begin = bound(first);
      const auto middle = bound(std::min(parts, first + width));
      const auto end = bound(std::min(parts, first + 2 * width));
      std::merge(begin, middle, middle, end, merged.begin() + (begin - sorted.begin()), before);
    });
    sorted.swap(merged);
  }
  merged = {};
  TStringList result;
  result.Reserve(n, Bytes());
  for (const std::uint32_t i : sorted) result.Add(Strings(i));
  *this = std::move(result);
}

}  // namespace platform
