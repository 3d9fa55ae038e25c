#pragma once
// Windows-1252 byte strings to and from Qt's strings.

#include <QString>
#include <string>
#include <string_view>

namespace platform::gui {

QString FromCp1252(std::string_view text);
/// Throws EEncodingError for a character that Windows-1252 lacks.
std::string ToCp1252(const QString& text);

}  // namespace platform::gui
