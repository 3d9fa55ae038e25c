/*
 * Settles how a word is counted from its length, its number of different letters and the machine.
 * The scan of the word gives the letters in use and a dense slot for each; the other functions are
 * pure arithmetic on sizes and the thresholds in tuning. ChooseCount fixes the method first,
 * because the thread limit depends on it.
 */
#include "kalvor/exact_count/count_choice.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "kalvor/exact_count/count_kernels.h"
#include "platform/threads.h"

namespace exact_count {

using namespace tuning;

Letters LettersOf(std::string_view word) {
  Letters letters;
  // A word of a gigabyte is looked through on every CPU, in parts of 16 MiB: on one, the
  // pass took a third of a second before the count could start.
  constexpr std::size_t kPart = std::size_t{16} << 20;
  const std::size_t parts = word.size() / kPart;
  const unsigned threads = std::min<unsigned>(platform::UsableCpus(), 16);
  if (parts >= 4 && threads > 1) {
    // Each part writes only its own flags, so the threads need no lock; they are merged after the
    // loop.
    std::vector<std::array<bool, 256>> seen(parts);
    platform::ForEachItem(parts, threads, [&](std::size_t p) {
      seen[p] = {};
      // The last part also takes the remainder: 70 MiB makes 4 parts, the last one 22 MiB long.
      const std::size_t end = p + 1 == parts ? word.size() : (p + 1) * kPart;
      for (std::size_t i = p * kPart; i < end; ++i)
        seen[p][static_cast<unsigned char>(word[i])] = true;
    });
    for (const std::array<bool, 256>& part : seen) {
      for (std::size_t c = 0; c < 256; ++c) letters.seen[c] = letters.seen[c] || part[c];
    }
  } else {
    for (char ch : word) letters.seen[static_cast<unsigned char>(ch)] = true;
  }
  for (std::size_t c = 0; c < 256; ++c) {
    // Slots follow byte order, not order of appearance: in "ba", a comes before b. Even with all
    // 256 bytes present the last slot, 255, fits.
    if (letters.seen[c]) letters.slot[c] = static_cast<std::uint8_t>(letters.different++);
  }
  return letters;
}

bool ProductTreeIsFaster(std::size_t n, std::size_t different) {
  // The size test must come first, as it keeps the index inside the table; with more different
  // letters the tree is not chosen.
  return different < std::size(kTreeFrom) && n >= kTreeFrom[different];
}

bool BothEndsAreFaster(std::size_t n, std::size_t different) {
  for (const BothEndsFrom& from : kBothEndsFrom) {
    // The first row that covers the letter count decides alone, so the rows must ascend in
    // `different`.
    if (different <= from.different) return n >= from.length;
  }
  return false;
}

std::size_t UsableThreads(int max_threads, std::size_t cpus) {
  cpus = std::max<std::size_t>(cpus, 1);
  // Zero or a negative maximum means no limit.
  return max_threads <= 0 ? cpus : std::min(cpus, static_cast<std::size_t>(max_threads));
}

std::size_t LetterByLetterThreads(std::size_t n, int max_threads, std::size_t cpus) {
  const std::size_t paying = std::max<std::size_t>(1, LimbsFor(n) / kLimbsPerThread);
  return std::min(paying, UsableThreads(max_threads, cpus));
}

std::size_t ProductTreeThreads(std::uint64_t work, std::size_t usable) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(usable, 1 + work / kTreeWorkPerThread));
}

std::size_t TreeTaskLetters(std::size_t n, std::size_t threads) {
  // A size of n + 1 is more than the whole word holds.
  if (threads <= 1) return n + 1;
  return std::max<std::size_t>(kTreeTaskLetters, n / (threads * kTreeTasksPerThread));
}

std::size_t TileSteps(std::size_t n, std::size_t numbers, std::size_t limbs) {
  const std::size_t for_letters =
      std::min<std::size_t>(kTileLettersPerNumber * numbers, kTileLettersForNumbers);
  const std::size_t least = limbs / kLimbsPerThread > 1 ? kLeastSharedTile : kLeastTile;
  return std::clamp<std::size_t>(std::max(for_letters, n / kTilesPerWord), least, kLongestTile);
}

std::size_t StripLimbs(std::size_t numbers, std::size_t limbs, long l2_bytes) {
  // `numbers` must not be zero here.
  const std::size_t strip = std::min(kStripBytes / sizeof(std::int32_t) / numbers, limbs / 16);
  const std::size_t least = l2_bytes >= kWideStripCache ? kWideStrip : kLeastStrip;
  // The minimum applies after rounding down to whole vectors, so a strip can exceed a sixteenth of
  // the limbs.
  return std::max(strip / kVectorLimbs * kVectorLimbs, least);
}

CountChoice ChooseCount(std::size_t n, std::size_t different, std::size_t cpus,
                        const TCountOptions& options) {
  CountChoice choice;
  choice.method = options.method;
  if (choice.method == TCountMethod::kChoose) {
    // Asking for a particular kernel rules out the tree here.
    choice.method = options.kernel == TCountKernel::kAuto && ProductTreeIsFaster(n, different)
                        ? TCountMethod::kProductTree
                        : TCountMethod::kLetterByLetter;
  }
  // Reached by request or from the choice above; a caller who named one of the two variants keeps
  // it.
  if (choice.method == TCountMethod::kLetterByLetter) {
    choice.method = BothEndsAreFaster(n, different) ? TCountMethod::kLetterByLetterFromBothEnds
                                                    : TCountMethod::kLetterByLetterFromFront;
  }
  choice.threads = choice.method == TCountMethod::kProductTree
                       ? UsableThreads(options.threads, cpus)
                       : LetterByLetterThreads(n, options.threads, cpus);
  return choice;
}

}  // namespace exact_count
