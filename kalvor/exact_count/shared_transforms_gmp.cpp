// The shared transforms where the build has no FLINT (KV_WITH_FLINT off): they never
// pay, and a product asked for all the same is done one product at a time.

#include "kalvor/exact_count/shared_transforms.h"

namespace exact_count {

bool SharedTransformsPay(std::size_t, std::size_t, std::size_t, std::size_t) { return false; }

bool SharedTransformsMayPay(std::size_t, std::size_t, std::size_t, std::size_t) { return false; }

std::size_t SharedTransformsDeclineBelow(std::size_t, std::size_t, std::size_t, std::size_t) {
  return 0;
}

std::uint64_t SharedTransformsMemory(std::size_t, std::size_t, std::size_t, std::size_t,
                                     std::size_t) {
  return 0;
}

void SharedTransformProduct(const Mpz* const* a, const Mpz* const* b, Mpz* const* c,
                            std::size_t rows, std::size_t inner, std::size_t cols,
                            std::size_t share, const ProductLoop& loop) {
  ProductsOneByOne(a, b, c, rows, inner, cols, share, loop);
}

TSharedTransformsFrom::TSharedTransformsFrom(std::size_t) : old_(0) {}

TSharedTransformsFrom::~TSharedTransformsFrom() = default;

}  // namespace exact_count
