// Windows-1252 and UTF-8: any bytes either convert and come back unchanged, or are refused
// with one of the two errors; every Windows-1252 text survives the round trip.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/code_page.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::string cp1252 = platform::Utf8ToCp1252(bytes);
    FUZZ_CHECK(platform::Cp1252ToUtf8(cp1252) == bytes);
    FUZZ_CHECK(cp1252.size() <= bytes.size());
  } catch (const platform::EMalformedUtf8& error) {
    FUZZ_CHECK(error.BytePosition() >= 1 && error.BytePosition() <= size);
  } catch (const platform::EEncodingError& error) {
    FUZZ_CHECK(error.Position() >= 1 && error.Position() <= size);
  }
  FUZZ_CHECK(platform::Utf8ToCp1252(platform::Cp1252ToUtf8(bytes)) == bytes);
  FUZZ_CHECK(platform::Utf16ToCp1252(platform::Cp1252ToUtf16(bytes)) == bytes);
  return 0;
}
