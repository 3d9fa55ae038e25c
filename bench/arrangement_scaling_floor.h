#pragma once
// The pipe's floors for bench_arrangements --scaling (arrangement_scaling.cpp): how long
// its reader takes for a number of bytes from a program that does nothing but hand them
// into the pipe by reference.

#include <cstdint>

#include "bench/bench_support.h"

namespace scaling {

/// The largest pipe an unprivileged process may ask for (1 MiB here) instead of 64 KiB:
/// fewer switches between the program and the reader, which are both on the output's path.
void WidenPipe(int read_end);

/// Everything that comes through `fd`, hashed as it comes.
bench::StreamHash ReadAll(int fd);

/// Seconds the reader takes for `bytes` from a child that hands the same megabyte into the
/// pipe again and again (its content of no meaning, always in the caches): no output of
/// that size comes through this pipe to this reader faster. 0 where the pipe takes no
/// pages by reference.
double PipeFloor(std::uint64_t bytes);

/// The same from a child whose `threads` threads, on CPUs `first` on, each fill
/// the next 2 MiB room of fresh large pages with one byte value, handed into the pipe in
/// order, a room given fresh pages before it is filled again once the reader has read it,
/// as vesmora-cli's rooms are: what the output of that size costs where making the text
/// costs nothing.
double FreshPagesFloor(std::uint64_t bytes, unsigned first, unsigned threads);

}  // namespace scaling
