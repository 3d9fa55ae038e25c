#pragma once
// Windows-1252, the code page of words and word files: one character per byte.
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to
// the C1 control characters of the same value and back, so every byte string survives a
// round trip through Unicode.

#include <string>
#include <string_view>

namespace platform {

/// The Unicode character of one Windows-1252 byte.
char32_t Cp1252ToUnicode(unsigned char byte);

/// Windows-1252 text as UTF-8.
std::string Cp1252ToUtf8(std::string_view text);
/// Windows-1252 text as UTF-16.
std::u16string Cp1252ToUtf16(std::string_view text);

/// UTF-8 text in Windows-1252. Throws EEncodingError naming the first character
/// (and its 1-based position in characters) that the code page lacks, and
/// EMalformedUtf8 with the byte position where the text stops being UTF-8.
std::string Utf8ToCp1252(std::string_view text);
/// UTF-16 text in Windows-1252; errors as for Utf8ToCp1252 (an unpaired surrogate is
/// reported with its own value).
std::string Utf16ToCp1252(std::u16string_view text);

}  // namespace platform
