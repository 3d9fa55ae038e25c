#pragma once
// Many pieces of one size that live and die together (the coefficients of a node's
// transforms, shared_transforms.h), carved out of blocks of kKeptBlockBytes where they take
// that much or more. Freed, such blocks are kept (TGmpBlockKeeping) and serve the next
// arena whatever the size of its pieces, where a block for each transform, of a size that
// only a node's siblings share, would be fresh pages at almost every node: a fresh page
// costs this machine about as much as a product's share at the top of the tree
// (gmp_memory.h). Below that, one block of the count's memory. And scratch vectors of one
// size, taken again by the next task that needs one.

#include <gmp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "kalvor/exact_count/gmp_memory.h"

namespace exact_count {

class PieceArena {
 public:
  PieceArena(std::size_t pieces, std::size_t piece_limbs)
      : limbs_(piece_limbs), per_block_(PerBlock(pieces, piece_limbs)) {
    block_bytes_ = per_block_ == pieces ? pieces * limbs_ * sizeof(mp_limb_t) : kKeptBlockBytes;
    blocks_.reserve((pieces + per_block_ - 1) / per_block_);
  }
  ~PieceArena() {
    for (mp_limb_t* block : blocks_) CountFree(block, block_bytes_);
  }
  PieceArena(const PieceArena&) = delete;
  PieceArena& operator=(const PieceArena&) = delete;

  /// The next piece; at most `pieces` of them. The count's allocation does not fail (it
  /// ends the process instead: gmp_memory.h).
  mp_limb_t* Next() {
    if (left_ == 0) {
      blocks_.push_back(static_cast<mp_limb_t*>(CountAllocate(block_bytes_)));
      next_ = blocks_.back();
      left_ = per_block_;
    }
    --left_;
    mp_limb_t* piece = next_;
    next_ += limbs_;
    return piece;
  }

  /// Bytes that an arena of `pieces` pieces of `piece_limbs` limbs takes: its blocks, each
  /// with malloc's header and last page. What a kept block may hold beyond its size (a
  /// sixteenth) is the count's to add, once for all its large blocks.
  static std::uint64_t Bytes(std::size_t pieces, std::size_t piece_limbs) {
    const std::size_t per_block = PerBlock(pieces, piece_limbs);
    const std::uint64_t blocks = (pieces + per_block - 1) / per_block;
    const std::uint64_t block = per_block == pieces
                                    ? std::uint64_t{pieces} * piece_limbs * sizeof(mp_limb_t)
                                    : std::uint64_t{kKeptBlockBytes};
    return blocks * (block + 4096 + 64);
  }

 private:
  // Pieces are far smaller than a block (a transform's coefficient of 2^d bits at depth d,
  // for factors of about 2^(2d − 6) limbs).
  static std::size_t PerBlock(std::size_t pieces, std::size_t piece_limbs) {
    const std::size_t bytes = std::max<std::size_t>(piece_limbs, 1) * sizeof(mp_limb_t);
    if (pieces * bytes < kKeptBlockBytes) return std::max<std::size_t>(pieces, 1);
    return kKeptBlockBytes / bytes;
  }

  std::size_t limbs_;
  std::size_t per_block_;
  std::size_t block_bytes_ = 0;
  std::vector<mp_limb_t*> blocks_;
  mp_limb_t* next_ = nullptr;
  std::size_t left_ = 0;
};

/// Scratch of `limbs` limbs for tasks that run side by side, as many as run at once and
/// each taken again by the next task: allocated for each task (a row of a transform), it
/// would be a fresh mapping as often.
class ScratchPool {
 public:
  explicit ScratchPool(std::size_t limbs) : limbs_(limbs) {}

  std::vector<mp_limb_t> Take() {
    {
      std::lock_guard lock(lock_);
      if (!free_.empty()) {
        std::vector<mp_limb_t> out = std::move(free_.back());
        free_.pop_back();
        return out;
      }
    }
    return std::vector<mp_limb_t>(limbs_);
  }
  void Give(std::vector<mp_limb_t>&& scratch) {
    std::lock_guard lock(lock_);
    free_.push_back(std::move(scratch));
  }

 private:
  std::size_t limbs_;
  std::mutex lock_;
  std::vector<std::vector<mp_limb_t>> free_;  // guarded by lock_
};

}  // namespace exact_count
