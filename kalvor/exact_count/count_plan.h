#pragma once
// How the letter-by-letter count of one word is laid out and cut: its numbers and their
// limbs, its tiles of letters and its strips of limbs.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kalvor/exact_count/count_choice.h"
#include "kalvor/exact_count/count_kernels.h"

namespace exact_count {

// Limbs rounded up to whole vectors.
constexpr std::size_t RoundUpToVectors(std::size_t limbs) {
  return (limbs + kVectorLimbs - 1) / kVectorLimbs * kVectorLimbs;
}

// Where the numbers go and how the work is cut: R and a spare plus one Last[c] for each
// letter c that occurs, `limbs` limbs of 10^8 each; tiles of `tile_steps` letters, the
// last few of a long word cut shorter (`tail_steps` letters from tile `head_tiles` on),
// each run over strips of `strip` limbs.
struct CountPlan {
  std::size_t n = 0;
  std::size_t limbs = 0;
  std::size_t strip = 0;
  std::size_t tiles = 0;
  std::size_t tile_steps = 0;
  std::size_t head_tiles = 0;
  std::size_t tail_steps = 0;
  std::size_t numbers = 0;
  std::array<std::uint16_t, 256> slot_of_letter{};

  // The first letter of a tile, and the end of its letters.
  std::size_t TileBegin(std::size_t tile) const {
    if (tile <= head_tiles) return tile * tile_steps;
    return head_tiles * tile_steps + (tile - head_tiles) * tail_steps;
  }
  std::size_t TileEnd(std::size_t tile) const {
    const std::size_t end = TileBegin(tile + 1);
    return end < n ? end : n;
  }
};

// The plan for a word of n letters with these letters.
CountPlan PlanCount(std::size_t n, const Letters& letters);

}  // namespace exact_count
