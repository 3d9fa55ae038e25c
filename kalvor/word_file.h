#pragma once
// Word files: capital letters (A–Z, Ä, Ö, Ü, ß in Windows-1252) split into lines by line
// feeds, which are not part of the word.

#include <optional>
#include <string>

/// Whether a word file may hold `byte`.
bool IsWordFileByte(unsigned char byte);

/// Checks `text` from its last byte to its first. When every byte is allowed, removes the
/// line feeds in place and returns nothing. Otherwise leaves `text` as it is and returns
/// the message for the refused byte nearest the end, in Windows-1252: "error: ", its
/// 1-based position, ": ", then the byte before it, itself and the next byte that is not
/// a line feed (those of them that exist).
std::optional<std::string> CleanWordFile(std::string& text);
