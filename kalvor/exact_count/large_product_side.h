#pragma once
// Inside the large products: tasks side by side on the threads of FLINT's pool.

#include <cstddef>
#include <functional>

namespace exact_count {

/// Runs task(0) … task(count − 1) side by side: as many as FLINT's pool has free threads
/// for, each of those allowed `threads[i]` − 1 more of the pool for its own products; the
/// rest on the calling thread, one after another. Returns when all are done. The tasks
/// must not throw. Without FLINT all run on the calling thread.
void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& task,
                   const unsigned* threads);

/// The scratch of one product as LargeProductLimbs makes it, without what all products
/// share (LargeProductFixedMemory).
std::size_t LargeProductScratch(std::size_t a_limbs, std::size_t b_limbs, unsigned threads);

/// The scratch of one product by FftProductLimbs, as LargeProductScratch.
std::size_t FftProductScratch(std::size_t a_limbs, std::size_t b_limbs, unsigned threads);

/// What FLINT's products share, once: its library and the stacks of its pool's threads.
std::size_t LargeProductFixedMemory();

}  // namespace exact_count
