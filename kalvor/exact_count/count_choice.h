#pragma once
// The exact count's choices, from the length n of the word, its number σ of different
// letters and the CPUs the process may run on: the method, both ends or the front only,
// the threads, and the tiles and strips of the letter-by-letter count. The measured
// constants behind them are count_tuning.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/count_types.h"

namespace exact_count {

// The different letters of a word: how many, and a slot 0 … σ − 1 for each in byte order.
struct Letters {
  std::size_t different = 0;
  std::array<bool, 256> seen{};
  std::array<std::uint8_t, 256> slot{};
};
Letters LettersOf(std::string_view word);

// How a word is counted: by the product tree, or letter by letter from the front or from
// both ends, on at most `threads` threads.
struct CountChoice {
  TCountMethod method = TCountMethod::kLetterByLetterFromFront;
  std::size_t threads = 1;
};

// The choice for a word of n letters over `different` on `cpus` usable CPUs, within what
// `options` asks: a method other than kChoose is taken as it is (kLetterByLetter still
// chooses the ends), and a kernel other than kAuto keeps kChoose to letter by letter.
CountChoice ChooseCount(std::size_t n, std::size_t different, std::size_t cpus,
                        const TCountOptions& options);

// Whether the product tree counts a word of n letters over `different` faster than the
// letter-by-letter count.
bool ProductTreeIsFaster(std::size_t n, std::size_t different);

// Whether letter by letter, both ends count a word of n letters over `different` faster
// than the front alone.
bool BothEndsAreFaster(std::size_t n, std::size_t different);

// Threads at most: `max_threads` when above 0, never more than `cpus`.
std::size_t UsableThreads(int max_threads, std::size_t cpus);

// Threads the letter-by-letter count of an n-letter word runs on, the calling thread
// included: one more for every kLimbsPerThread limbs of the count, at most
// UsableThreads(max_threads, cpus).
std::size_t LetterByLetterThreads(std::size_t n, int max_threads, std::size_t cpus);

// Threads the product tree runs on for `work` (its model's units): one more for every
// kTreeWorkPerThread, at most `usable`.
std::size_t ProductTreeThreads(std::uint64_t work, std::size_t usable);

// The product tree on `threads` threads: the least segment whose halves run as tasks;
// beyond n when there is one thread.
std::size_t TreeTaskLetters(std::size_t n, std::size_t threads);

// Letters of a tile of the letter-by-letter count of an n-letter word over `numbers`
// numbers of `limbs` limbs.
std::size_t TileSteps(std::size_t n, std::size_t numbers, std::size_t limbs);

// Limbs of a strip of the letter-by-letter count over `numbers` numbers of `limbs` limbs,
// where a core's L2 cache holds `l2_bytes` (0 or less when unknown).
std::size_t StripLimbs(std::size_t numbers, std::size_t limbs, long l2_bytes);

}  // namespace exact_count
