#pragma once
// Where a command-line program takes its word from: an argument, or with --from the
// text of a file, which has no length limit (an argument has: the system caps the
// command line at about 128 KiB).

#include <string>

namespace cli {

/// The whole content of the file `name`, "-" for standard input, read as
/// platform::ReadWholeFile reads it (its size checked against memory before reading).
/// Whatever stops it being read is raised as a platform::Exception whose text names
/// the file: "NAME: " and the error's own text.
std::string ReadNamedFile(const std::string& name);

/// The word held in the file `name` ("-" for standard input), as the programs take a
/// word given as an argument: UTF-8 text converted to Windows-1252, with the same
/// refusals, after one line end at its end (a line feed, or a carriage return and a
/// line feed) is dropped. Errors name the file as ReadNamedFile's do.
std::string ReadWordFrom(const std::string& name);

}  // namespace cli
