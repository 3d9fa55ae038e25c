#include "platform/string_list.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

#include "platform/code_page.h"
#include "platform/errors.h"

namespace platform {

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
  bytes_.append(s);
  offsets_.push_back(bytes_.size());
}

void TStringList::Clear() {
  bytes_.clear();
  offsets_.assign(1, 0);
}

void TStringList::Reserve(std::size_t count, std::size_t bytes) {
  offsets_.reserve(count + 1);
  bytes_.reserve(bytes);
}

void TStringList::Sort() { Sort(UserSortLocale()); }

void TStringList::Sort(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, decltype(&ucol_close)> collator(ucol_open(locale.c_str(), &status),
                                                              &ucol_close);
  if (U_FAILURE(status)) throw Exception("Sortierung nicht verfügbar: " + locale);
  ucol_setStrength(collator.get(), UCOL_SECONDARY);

  const std::size_t n = Count();
  std::vector<std::string> keys(n);
  std::vector<uint8_t> buffer(64);
  for (std::size_t i = 0; i < n; ++i) {
    const std::u16string text = Cp1252ToUtf16(Strings(i));
    for (;;) {
      const int32_t length =
          ucol_getSortKey(collator.get(), reinterpret_cast<const UChar*>(text.data()),
                          static_cast<int32_t>(text.size()), buffer.data(),
                          static_cast<int32_t>(buffer.size()));
      if (static_cast<std::size_t>(length) <= buffer.size()) {
        keys[i].assign(reinterpret_cast<const char*>(buffer.data()), length);
        break;
      }
      buffer.resize(length);
    }
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = keys[a].compare(keys[b]);
    if (c != 0) return c < 0;
    return Strings(a) < Strings(b);
  });
  std::string bytes;
  bytes.reserve(bytes_.size());
  std::vector<std::size_t> offsets;
  offsets.reserve(n + 1);
  offsets.push_back(0);
  for (std::size_t i : order) {
    bytes.append(Strings(i));
    offsets.push_back(bytes.size());
  }
  bytes_ = std::move(bytes);
  offsets_ = std::move(offsets);
}

}  // namespace platform
