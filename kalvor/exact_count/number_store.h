#pragma once
// The numbers of the letter-by-letter count of one word, in one block.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kalvor/exact_count/count_tuning.h"

namespace exact_count {

// The numbers, zero-filled. calloc leaves untouched pages unmapped, so the high limbs cost
// nothing until the count grows into them.
class NumberStore {
 public:
  // Raises platform::EOutOfMemory when the block cannot be had.
  NumberStore(std::size_t numbers, std::size_t limbs);
  std::int32_t* Number(std::size_t index) const { return base_ + index * stride_; }

  static std::uint64_t Bytes(std::size_t numbers, std::size_t limbs);

  // Large stores (kLargeStoreBytes) are kept on large pages where the system has them, and
  // are worth mapping before the count.
  bool Large() const { return bytes_ >= tuning::kLargeStoreBytes; }
  // Maps the `part`-th of `parts` equal parts of the block, where the system can.
  void Populate(std::size_t part, std::size_t parts) const;

 private:
  struct FreeDeleter {
    void operator()(void* p) const;
  };
  std::unique_ptr<std::int32_t, FreeDeleter> block_;
  std::int32_t* base_ = nullptr;
  std::size_t bytes_;
  std::size_t stride_;
};

}  // namespace exact_count
