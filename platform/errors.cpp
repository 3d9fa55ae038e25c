/*
 * Builds the message texts of the platform's exceptions. Each constructor passes a finished text
 * to the base class, and those with a position or code also store the number for callers.
 * ExceptionText turns any standard exception into the text to show.
 */
#include "platform/errors.h"

#include <cstdio>
#include <new>

#include "platform/utf8.h"

namespace platform {

namespace {

std::string CodePointName(char32_t c) {
  // The longest result is "U+" with eight hex digits and the NUL, 11 bytes.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

std::string EncodingMessage(char32_t c, std::size_t position) {
  // Control characters and unpaired surrogates are named by code point only, so the
  // message itself stays printable.
  const bool printable = c >= 0x20 && !(c >= 0x7F && c < 0xA0) && !(c >= 0xD800 && c < 0xE000);
  std::string text = "The character ";
  // U+0416 is shown in quotes with its code point after it, U+0085 as the bare code point.
  if (printable) {
    text.append("\"");
    AppendUtf8(text, c);
    text.append("\" (").append(CodePointName(c)).append(")");
  } else {
    text.append(CodePointName(c));
  }
  text.append(" at position ").append(std::to_string(position));
  text.append(" cannot be represented in Windows-1252");
  return text;
}

}  // namespace

EDivByZero::EDivByZero() : Exception("Division durch Null") {}

EOutOfMemory::EOutOfMemory() : Exception("Zu wenig Arbeitsspeicher") {}

std::string EInOutError::TextFor(int code) {
  switch (code) {
    case 2:
      return "Datei nicht gefunden";
    case 3:
      return "Ungültiger Dateiname";
    case 4:
      return "Zu viele geöffnete Dateien";
    case 5:
      return "Dateizugriff verweigert";
    case 100:
      return "Versuch hinter dem Dateiende zu lesen";
    case 101:
      return "Zu wenig Speicherplatz";
    case 106:
      return "Ungültige numerische Eingabe";
    default:
      // Codes without a text of their own still show their number: 6 gives "E/A-Fehler 6".
      return "E/A-Fehler " + std::to_string(code);
  }
}

// The text is made from the parameter, because code_ is not yet set while the base class is
// constructed.
EInOutError::EInOutError(int code) : Exception(TextFor(code)), code_(code) {}

EEncodingError::EEncodingError(char32_t character, std::size_t position)
    : Exception(EncodingMessage(character, position)), position_(position) {}

EMalformedUtf8::EMalformedUtf8(std::size_t byte_position)
    : Exception("Malformed UTF-8 at byte " + std::to_string(byte_position)),
      byte_position_(byte_position) {}

std::string ExceptionText(const std::exception& error) {
  // A failed allocation in the standard library throws std::bad_alloc, whose what() text depends
  // on the library; this gives it the same wording as a refused memory check.
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return EOutOfMemory().Message();
  return error.what();
}

}  // namespace platform
