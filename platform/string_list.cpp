#include "platform/string_list.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/memory.h"

namespace platform {

namespace {

// One record per entry while sorting: the first eight sort-key bytes as a big-endian
// number decide most comparisons without touching the keys themselves.
struct SortRecord {
  std::uint64_t prefix;
  std::size_t index;
};

constexpr std::size_t kKeyBytesPerChar = 2;
// Separator and terminator that every key has.
constexpr std::size_t kKeyBytesPerEntry = 3;

// Up to eight key bytes as a big-endian number, zero-padded: numbers compare as the
// bytes do.
std::uint64_t KeyPrefix(const std::uint8_t* key, std::size_t length) {
  std::uint64_t prefix = 0;
  if (length >= 8) {
    std::memcpy(&prefix, key, 8);
    if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
    return prefix;
  }
  for (std::size_t i = 0; i < 8; ++i) prefix = (prefix << 8) | (i < length ? key[i] : 0u);
  return prefix;
}

// Sort keys of every entry, one after another, each ending in its zero byte. The storage
// is left uninitialised: clearing it would make all of the estimate resident, and
// resizing a vector for every key would clear its rest each time.
class SortKeys {
 public:
  SortKeys(std::size_t count, std::size_t bytes)
      : capacity_(bytes * kKeyBytesPerChar + count * kKeyBytesPerEntry),
        keys_(new std::uint8_t[capacity_]),
        offsets_(count + 1) {}

  void Make(const UCollator* collator, const char16_t* text, std::size_t length,
            std::size_t index) {
    offsets_[index] = used_;
    for (;;) {
      const std::size_t room = capacity_ - used_;
      const auto need = static_cast<std::size_t>(ucol_getSortKey(
          collator, reinterpret_cast<const UChar*>(text), static_cast<int32_t>(length),
          keys_.get() + used_, static_cast<int32_t>(std::min<std::size_t>(room, INT32_MAX))));
      if (need <= room) {
        used_ += need;
        break;
      }
      Grow(need);
    }
    offsets_[index + 1] = used_;
  }

  const std::uint8_t* Key(std::size_t index) const { return keys_.get() + offsets_[index]; }
  std::size_t Length(std::size_t index) const { return offsets_[index + 1] - offsets_[index]; }

 private:
  // The estimate was short: the old and the new storage exist together while growing.
  void Grow(std::size_t need) {
    const std::size_t capacity = std::max(capacity_ + capacity_ / 2, used_ + need);
    RequireMemory(capacity);
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
    std::memcpy(grown.get(), keys_.get(), used_);
    keys_ = std::move(grown);
    capacity_ = capacity;
  }

  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> keys_;
  std::size_t used_ = 0;
  std::vector<std::size_t> offsets_;
};

// Sorts records whose keys agree in their first `depth` bytes and whose prefixes hold
// the next eight, eight key bytes at a time: runs of equal prefixes are sorted again on
// the following eight bytes. Comparing whole keys instead would chase a pointer into the
// keys for most comparisons, since listed strings share long beginnings. Entries with
// equal keys are ordered by their bytes.
void SortByKeys(SortRecord* begin, SortRecord* end, std::size_t depth, const SortKeys& keys,
                const TStringList& list) {
  std::sort(begin, end,
            [](const SortRecord& a, const SortRecord& b) { return a.prefix < b.prefix; });
  for (SortRecord* run = begin; run != end;) {
    SortRecord* run_end = run + 1;
    while (run_end != end && run_end->prefix == run->prefix) ++run_end;
    if (run_end - run > 1) {
      // A key ends in its only zero byte, so a prefix holding one ends the key.
      if ((run->prefix & 0xFF) == 0) {
        // Mostly these are copies of one string (a word with repeated letters lists each
        // many times); one pass finds that and saves sorting them.
        const std::string_view first = list[run->index];
        const bool copies = std::all_of(
            run + 1, run_end, [&](const SortRecord& r) { return list[r.index] == first; });
        if (!copies) {
          std::sort(run, run_end, [&](const SortRecord& a, const SortRecord& b) {
            return list[a.index] < list[b.index];
          });
        }
      } else {
        const std::size_t next = depth + 8;
        for (SortRecord* r = run; r != run_end; ++r) {
          r->prefix = KeyPrefix(keys.Key(r->index) + next, keys.Length(r->index) - next);
        }
        SortByKeys(run, run_end, next, keys, list);
      }
    }
    run = run_end;
  }
}

}  // namespace

std::string UserSortLocale() {
  const char* name = nullptr;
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
  if (locale.empty() || locale == "C" || locale == "POSIX") return "root";
  return locale;
}

void TStringList::Add(std::string_view s) {
  if (offsets_.empty()) offsets_.push_back(0);
  bytes_.append(s);
  offsets_.push_back(bytes_.size());
}

void TStringList::Clear() {
  bytes_ = std::string();
  offsets_ = std::vector<std::size_t>();
}

void TStringList::Reserve(std::size_t count, std::size_t bytes) {
  if (offsets_.empty()) offsets_.push_back(0);
  offsets_.reserve(count + 1);
  bytes_.reserve(bytes);
}

std::size_t TStringList::ListMemory(std::size_t count, std::size_t bytes) {
  return bytes + (count + 1) * sizeof(std::size_t);
}

std::size_t TStringList::SortMemory(std::size_t count, std::size_t bytes) {
  const std::size_t records = count * sizeof(SortRecord);
  const std::size_t keys =
      bytes * kKeyBytesPerChar + count * kKeyBytesPerEntry + (count + 1) * sizeof(std::size_t);
  // First the keys and the records; then the records and the list in its new order.
  return records + std::max(keys, ListMemory(count, bytes));
}

void TStringList::Sort() { Sort(UserSortLocale()); }

void TStringList::Sort(const std::string& locale) {
  const std::size_t n = Count();
  if (n < 2) return;
  RequireMemory(SortMemory(n, Bytes()));

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, decltype(&ucol_close)> collator(ucol_open(locale.c_str(), &status),
                                                             &ucol_close);
  if (U_FAILURE(status)) throw Exception("Sortierung nicht verfügbar: " + locale);
  ucol_setStrength(collator.get(), UCOL_SECONDARY);

  std::array<char16_t, 256> unicode;
  for (std::size_t b = 0; b < unicode.size(); ++b) {
    unicode[b] = static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(b)));
  }

  std::vector<SortRecord> records(n);
  {
    SortKeys keys(n, Bytes());
    std::u16string text;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view entry = Strings(i);
      text.resize(entry.size());
      for (std::size_t c = 0; c < entry.size(); ++c) {
        text[c] = unicode[static_cast<unsigned char>(entry[c])];
      }
      keys.Make(collator.get(), text.data(), text.size(), i);
      records[i] = {KeyPrefix(keys.Key(i), keys.Length(i)), i};
    }
    SortByKeys(records.data(), records.data() + n, 0, keys, *this);
  }

  std::string bytes;
  bytes.reserve(bytes_.size());
  std::vector<std::size_t> offsets;
  offsets.reserve(n + 1);
  offsets.push_back(0);
  for (const SortRecord& record : records) {
    bytes.append(Strings(record.index));
    offsets.push_back(bytes.size());
  }
  bytes_ = std::move(bytes);
  offsets_ = std::move(offsets);
}

bool WriteUtf8Lines(std::FILE* out, const TStringList& lines) {
  std::string block;
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    block.append(lines[i]).push_back('\n');
    if (block.size() >= (std::size_t{1} << 16) || i + 1 == lines.Count()) {
      const std::string utf8 = Cp1252ToUtf8(block);
      if (std::fwrite(utf8.data(), 1, utf8.size(), out) != utf8.size()) return false;
      block.clear();
    }
  }
  return true;
}

}  // namespace platform
