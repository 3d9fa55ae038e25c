#pragma once
// Messages on standard error can carry bytes from outside: a refused word file's own
// bytes, a file name, an unknown option. Written raw, an escape sequence among them
// would drive the terminal (retitle it, move the cursor, hide text) and a carriage
// return would overwrite the message itself.

#include <string>
#include <string_view>

namespace cli {

/// `text` (UTF-8 as far as it is valid) with every control character escaped, so that
/// it shows as printable text and can be read back byte for byte: a backslash as "\\";
/// NUL, BEL, BS, TAB, LF, VT, FF and CR as "\0", "\a", "\b", "\t", "\n", "\v", "\f" and
/// "\r"; the other C0 controls and DEL as "\x" and two lower-case hex digits ("\x1b");
/// the C1 controls U+0080 to U+009F as "\u" and four ("\u009b"); a byte that is not
/// part of valid UTF-8 as "\x" and its two digits. Everything else stays as it is.
std::string EscapeControls(std::string_view text);

}  // namespace cli
