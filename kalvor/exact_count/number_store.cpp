#include "kalvor/exact_count/number_store.h"

#include <cstdlib>

#include "kalvor/exact_count/count_plan.h"
#include "platform/errors.h"
#include "platform/large_pages.h"
#include "platform/memory.h"

namespace exact_count {

namespace {

// Numbers a whole number of pages apart would put the limbs a step reads and writes on
// the same offset within a page, which the processor takes for a possible overlap and
// stalls on; an odd number of cache lines beyond whole pages spreads them out. Numbers
// shorter than a page are packed instead: their steps are too short to stall for long,
// and a block of whole pages each would cost a short count more in mapping and first
// touches than its steps take.
std::size_t Stride(std::size_t limbs) {
  if (limbs < 1024) return RoundUpToVectors(limbs) + kVectorLimbs;
  return (limbs + 1023) / 1024 * 1024 + 272;
}

}  // namespace

NumberStore::NumberStore(std::size_t numbers, std::size_t limbs)
    : bytes_(platform::SizeInMemory(Bytes(numbers, limbs))), stride_(Stride(limbs)) {
  block_.reset(static_cast<std::int32_t*>(std::calloc(bytes_, 1)));
  if (!block_) throw platform::EOutOfMemory();
  auto address = reinterpret_cast<std::uintptr_t>(block_.get());
  base_ = reinterpret_cast<std::int32_t*>((address + 63) & ~std::uintptr_t{63});
  // Each letter's step touches a strip of every number in turn (see kLargeStoreBytes).
  if (Large()) platform::AdviseLargePages(block_.get(), bytes_);
}

void NumberStore::Populate(std::size_t part, std::size_t parts) const {
  platform::MapPagesNow(block_.get(), bytes_, part, parts);
}

std::uint64_t NumberStore::Bytes(std::size_t numbers, std::size_t limbs) {
  return std::uint64_t{numbers} * Stride(limbs) * sizeof(std::int32_t) + 64;
}

void NumberStore::FreeDeleter::operator()(void* p) const { std::free(p); }

}  // namespace exact_count
