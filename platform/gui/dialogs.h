#pragma once
// The platform's modal dialogs.

#include <string_view>

namespace platform::gui {

/// Shows a Windows-1252 text in a modal message dialog with one OK button and no icon,
/// titled with the application title, and waits until the user closes it.
void ShowMessage(std::string_view text);

}  // namespace platform::gui
