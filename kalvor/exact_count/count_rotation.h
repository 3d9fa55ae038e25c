#pragma once
// Which number of the letter-by-letter count is R, which the spare and which Last[c]:
// the new R goes into the spare and three indices rotate, so nothing is copied.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kalvor/exact_count/count_kernels.h"

namespace exact_count {

// Which number is R, which the spare and which Last[c], and how large the limbs of each
// may be; advanced letter by letter.
class Rotation {
 public:
  struct Step {
    std::uint16_t out, r, l;
    bool normalise;
    std::uint32_t limbs = 0;  // the limbs the letter can have reached, set per tile
  };
  Rotation(const std::array<std::uint16_t, 256>& slot_of_letter, std::size_t numbers)
      : last_(slot_of_letter), bound_(numbers, 0) {
    bound_[r_] = 1;  // R = 1, every other number 0
  }

  Step Next(unsigned char c) {
    const std::uint16_t l = last_[c];
    const std::int64_t bound = 2 * bound_[r_] + bound_[l];
    const Step step{spare_, r_, l, bound > kStoreBound};
    bound_[spare_] = step.normalise ? kNormalBound : bound;
    spare_ = l;
    last_[c] = r_;
    r_ = step.out;
    return step;
  }
  std::uint16_t R() const { return r_; }
  // The number that holds Last[c] for a letter c of the word.
  const std::array<std::uint16_t, 256>& Last() const { return last_; }

 private:
  std::array<std::uint16_t, 256> last_;
  std::vector<std::int64_t> bound_;
  std::uint16_t r_ = 0, spare_ = 1;
};

}  // namespace exact_count
