#include "platform/string_list.h"

#include <cstdint>
#include <cstdlib>

namespace platform {

#if !defined(_WIN32)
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
  if (wide_.empty()) wide_.push_back(0);
  narrow_ = TBuffer<std::uint32_t>();
}

void TStringList::Clear() {
  bytes_ = TBuffer<char>();
  narrow_ = TBuffer<std::uint32_t>();
  wide_ = TBuffer<std::uint64_t>();
}

void TStringList::Reserve(std::size_t count, std::size_t bytes) {
  if (wide_.empty() && bytes > UINT32_MAX) Widen();
  if (wide_.empty()) {
    if (narrow_.empty()) narrow_.push_back(0);
    narrow_.reserve(count + 1);
  } else {
    wide_.reserve(count + 1);
  }
  bytes_.reserve(bytes);
}

std::size_t TStringList::ListMemory(std::size_t count, std::size_t bytes) {
  const std::size_t offset = bytes > UINT32_MAX ? sizeof(std::uint64_t) : sizeof(std::uint32_t);
  return bytes + (count + 1) * offset;
}

}  // namespace platform
