/*
 * Converts between Windows-1252 bytes and Qt's UTF-16 strings, leaving the mapping of characters
 * to the platform's code page functions.
 */
#include "platform/gui/qt_text.h"

#include "platform/code_page.h"

namespace platform::gui {

QString FromCp1252(std::string_view text) {
  QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  QChar* data = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The unsigned cast matters: where char is signed, byte 0x80 would otherwise be negative.
    data[i] = QChar(static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(text[i]))));
  }
  return out;
}

std::string ToCp1252(const QString& text) {
  return Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

}  // namespace platform::gui
