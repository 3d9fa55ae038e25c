#pragma once
// The command-line programs' words and output in UTF-8 on every system. On Linux the
// words arrive as the terminal's bytes and the output goes out as written: nothing to do.
// On Windows the words arrive as UTF-16 and a console shows bytes in its own code page.

namespace platform {

#if defined(_WIN32)
/// Replaces argc and argv by the words of the wide command line (GetCommandLineW) in
/// UTF-8, so that every character reaches the program whatever the ANSI code page; a
/// character that cannot be UTF-8 (an unpaired surrogate) arrives as U+FFFD. Standard
/// input, output and error are put in binary mode, so that the bytes written are those
/// written on Linux ("\n" ends a line; files and pipes get exactly the text). A console
/// that output or error shows is switched to the UTF-8 code page and to VT sequences
/// while the program runs and set back at its exit.
void UseUtf8CommandLine(int& argc, char**& argv);
#else
inline void UseUtf8CommandLine(int&, char**&) {}
#endif

}  // namespace platform
