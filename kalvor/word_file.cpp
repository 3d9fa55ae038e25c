#include "kalvor/word_file.h"

#include <algorithm>

bool IsWordFileByte(unsigned char byte) {
  return byte == '\n' || (byte >= 'A' && byte <= 'Z') || byte == 0xC4 || byte == 0xD6 ||
         byte == 0xDC || byte == 0xDF;
}

std::optional<std::string> CleanWordFile(std::string& text) {
  // Checking backwards and deleting each line feed as it is met would move the rest of
  // the text once per line. Nothing before the scan position is ever deleted, so the
  // message only needs the nearest byte after it that is not a line feed; the line
  // feeds are removed in one pass once the whole text has passed.
  int next_letter = -1;
  for (std::size_t p = text.size(); p > 0; --p) {
    const auto byte = static_cast<unsigned char>(text[p - 1]);
    if (!IsWordFileByte(byte)) {
      std::string message = "error: " + std::to_string(p) + ": ";
      if (p > 1) message += text[p - 2];
      message += static_cast<char>(byte);
      if (next_letter >= 0) message += static_cast<char>(next_letter);
      return message;
    }
    if (byte != '\n') next_letter = byte;
  }
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return std::nullopt;
}
