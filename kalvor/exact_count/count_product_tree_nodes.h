#pragma once
// The product tree's numbers from its leaves to its top: the count of a word as one entry
// of the product of its letters' matrices (count_product_tree.h is the count as callers
// take it: its memory checked, its threads, its decimal conversion).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "kalvor/exact_count/count_progress.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/task_pool.h"

namespace exact_count {

// The count of `word` over `sigma` different letters, slot[c] the letter c's place among
// them, by the product tree on `pool`, its work reported to `progress`; `word_read` as
// for CountByProductTree.
Mpz ProductTreeCount(std::string_view word, std::size_t sigma,
                     const std::array<std::uint8_t, 256>& slot, TaskPool& pool,
                     TreeProgress& progress, const std::function<void()>& word_read);

}  // namespace exact_count
