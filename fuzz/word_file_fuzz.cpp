// Word files: the one-pass check and clean against the straightforward way, which scans
// the text from its end and deletes each line feed the moment it is met.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kalvor/word_file.h"

namespace {

std::optional<std::string> StraightforwardClean(std::string& text) {
  for (std::size_t p = text.size(); p > 0; --p) {
    const auto byte = static_cast<unsigned char>(text[p - 1]);
    if (!IsWordFileByte(byte)) {
      std::string message = "error: " + std::to_string(p) + ": ";
      if (p > 1) message += text[p - 2];
      message += text[p - 1];
      if (p < text.size()) message += text[p];
      return message;
    }
    if (byte == '\n') text.erase(p - 1, 1);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  std::string ours = original;
  std::string theirs = original;
  const std::optional<std::string> our_refusal = CleanWordFile(ours);
  const std::optional<std::string> their_refusal = StraightforwardClean(theirs);
  FUZZ_CHECK(our_refusal == their_refusal);
  if (our_refusal) {
    FUZZ_CHECK(ours == original);  // a refused file is left as it was
  } else {
    FUZZ_CHECK(ours == theirs);
  }
  return 0;
}
