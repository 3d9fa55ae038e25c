// Build tool: writes the contractions and prefix rules of ICU's root order, each as the
// string it is made of, which of the code points of Windows-1252 are one collation element
// of a weight each, and the root order's version, as C++ into the file its argument
// names (sort_keys.cpp includes it). The search through them all takes some 3 ms on every
// start of a long walk; where the letters at hand are none that a locale tailors, the
// root's list, made from the same data, answers in its place (JoinsAny).

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/sort_elements.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* root = ucol_open("root", &status);
  USet* joins = uset_openEmpty();
  ucol_getContractionsAndExpansions(root, joins, nullptr, true, &status);
  UVersionInfo version{};
  ucol_getVersion(root, version);
  if (U_FAILURE(status)) return 1;
  std::fprintf(out, "// Written by sort_root_joins at build time: do not edit.\n");
  std::fprintf(out, "constexpr std::uint8_t kRootVersion[4] = {%d, %d, %d, %d};\n", version[0],
               version[1], version[2], version[3]);
  std::fprintf(out, "// Each string's length, then its UTF-16 code units.\n");
  std::fprintf(out, "constexpr char16_t kRootJoins[] = {\n");
  std::vector<UChar> item(1024);
  int strings = 0;
  for (int32_t i = 0; i < uset_getItemCount(joins); ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    const int32_t length = uset_getItem(joins, i, &start, &end, item.data(),
                                        static_cast<int32_t>(item.size()), &status);
    // A string too long for the buffer: the tool fails rather than leave it out.
    if (U_FAILURE(status)) return 1;
    if (length == 0) continue;  // a range of code points: none are contractions
    std::fprintf(out, "    %d,", length);
    for (int32_t u = 0; u < length; ++u)
      std::fprintf(out, " 0x%04X,", item[static_cast<std::size_t>(u)]);
    std::fprintf(out, "\n");
    ++strings;
  }
  std::fprintf(out, "};\n// %d strings\n", strings);
  // Which code points below kRootListedBelow (all that Windows-1252 has) are one element
  // of a weight each, a bit each.
  constexpr int kBelow = 0x2500;
  std::fprintf(out, "constexpr char16_t kRootListedBelow = 0x%04X;\n", kBelow);
  std::fprintf(out, "constexpr std::uint64_t kRootOneElement[] = {\n");
  for (int word = 0; word < kBelow / 64; ++word) {
    std::uint64_t bits = 0;
    for (int bit = 0; bit < 64; ++bit) {
      const UChar unit = static_cast<UChar>(word * 64 + bit);
      // Surrogates alone are no text.
      if (unit >= 0xD800 && unit < 0xE000) continue;
      if (platform::sort_elements::OneElementOfAWeight(root, &unit, 1))
        bits |= std::uint64_t{1} << bit;
    }
    std::fprintf(out, "    0x%016llXu,\n", static_cast<unsigned long long>(bits));
  }
  std::fprintf(out, "};\n");
  uset_close(joins);
  ucol_close(root);
  return std::fclose(out) == 0 ? 0 : 1;
}
