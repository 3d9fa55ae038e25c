#pragma once
// The count of a word from both of its ends: the recurrence run over the first part, and
// the same recurrence run over the rest of the word backwards, joined by one sum of
// products.
//
// With the state as the row (1, E[c] …), E[c] the distinct non-empty subsequences that end
// in c, each letter is a matrix M_c and the count is (1, 0 …) · M_1 ⋯ M_n · (1 … 1)ᵀ. The
// column w = M_{k+1} ⋯ M_n · (1 … 1)ᵀ, taken from the right, changes with letter c as
// w_i += w_c for every i ≠ c. In the entries S = w_0 and D[c] = S − w_c this is
// S := 2S − D[c], D[c] := the old S: the letter-by-letter recurrence itself, from the same
// start (S = 1, every D = 0), over the letters from the last back. At the meeting point
//
//     count = (1, E) · w = S + Σ E[c] (S − D[c]) = R × S − Σ_c Last[c] × D[c],
//
// with R and Last[c] = E[c] from the front and S and D from the back. Each part costs a
// quarter of the whole word's letter-by-letter work, which grows with the square of the
// length, and the two parts run side by side.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/task_pool.h"

namespace exact_count {

// One end's numbers in the letter-by-letter count's redundant limbs of 10^8 (see
// count_kernels.h), `limbs` of each: R, and Last[c] for every letter c, null where c did
// not occur in that part.
struct EndNumbers {
  std::size_t limbs = 0;
  const std::int32_t* r = nullptr;
  std::array<const std::int32_t*, 256> last{};
};

// R × S − Σ Last[c] × D[c] as a BigNumber of `width` limbs, on the calling thread and the
// threads of `pool`. `on_progress(done)` is called on the calling thread now and then with
// the share of the join done, from 0 to 1; an error it raises stops the join and comes out
// once every part that had begun is done.
BigNumber JoinEnds(const EndNumbers& front, const EndNumbers& back, std::size_t width,
                   TaskPool& pool, const std::function<void(double done)>& on_progress);

// The work of JoinEnds in the letter-by-letter count's steps over one limb, about, for a
// progress model (see kJoinWorkPerLimb).
double JoinWork(std::size_t products, std::size_t limbs);

// Bytes of working memory JoinEnds takes at most for ends of these many limbs on
// `threads` threads.
std::uint64_t JoinEndsMemory(std::uint64_t front_limbs, std::uint64_t back_limbs,
                             std::size_t threads);

}  // namespace exact_count
