#pragma once
// The order in which the exact count runs its steps: which numbers each letter reads and
// writes (the rotation), how the numbers are laid out in memory (the plan and the store),
// and the tiles of letters and strips of limbs the workers run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "kalvor/count_kernels.h"

namespace exact_count {

// Where the numbers go and how the work is cut: R and a spare plus one Last[c] for each
// letter c that occurs, `limbs` limbs of 10^8 each; tiles of `tile_steps` letters, each
// run over strips of `strip` limbs.
struct CountPlan {
  std::size_t n = 0;
  std::size_t limbs = 0;
  std::size_t strip = 0;
  std::size_t tiles = 0;
  std::size_t tile_steps = 0;
  std::size_t numbers = 0;
  std::array<std::uint16_t, 256> slot_of_letter{};
};

CountPlan PlanCount(std::string_view word);

// The numbers, zero-filled. calloc leaves untouched pages unmapped, so the high limbs cost
// nothing until the count grows into them.
class NumberStore {
 public:
  // Raises platform::EOutOfMemory when the block cannot be had.
  NumberStore(std::size_t numbers, std::size_t limbs);
  std::int32_t* Number(std::size_t index) const { return base_ + index * stride_; }

  static std::size_t Bytes(std::size_t numbers, std::size_t limbs);

 private:
  struct FreeDeleter {
    void operator()(void* p) const;
  };
  std::unique_ptr<std::int32_t, FreeDeleter> block_;
  std::int32_t* base_ = nullptr;
  std::size_t stride_;
};

// Threads that run the tiles of an n-letter word: one more for every so many limbs of the
// count, at most the CPUs the process may run on and at most `max_threads` when that is
// above 0.
std::size_t Workers(std::size_t n, int max_threads);

// Runs every letter of the word over `store`, which holds R = 1 and zeros, on
// Workers(word.size(), max_threads) threads, the calling one included; when the system
// refuses a thread, on those there are. After each tile `on_progress(letters)` is called
// on the calling thread with the number of letters counted in full so far; if it throws,
// the other threads are stopped and joined before the exception leaves. Returns the index
// of the number that holds the count.
std::uint16_t RunSchedule(std::string_view word, const CountPlan& plan, const NumberStore& store,
                          StepKernels kernels, int max_threads,
                          const std::function<void(std::size_t letters)>& on_progress);

}  // namespace exact_count
