#include "kalvor/exact_count/count_kernels.h"

#include <atomic>

namespace exact_count {

namespace {

// The carry of a limb, v / 10^8 rounded in single precision, much as the vector kernels
// round it: v to the nearest float, times the float nearest 10^-8, then to an integer.
// |x| < 21.5, so x + 32.5 is positive and its truncation is x rounded (halves up); the
// sum's own rounding adds at most 2^-19, about 200 in v. The carry is within one of
// round(v / 10^8) and differs from it next to the rounding boundaries only (see
// kNormalBound). Unlike the trick of adding and taking away 1.5 × 2^23, this stays right
// where a processor keeps floats in more precision than single (as the x87 unit does).
inline std::int32_t CarryEstimate(std::int32_t v) {
  const float x = static_cast<float>(v) * 1e-8f;
  return static_cast<std::int32_t>(x + 32.5f) - 32;
}

// v − c × 10^8 + carry_in. c × 10^8 may wrap around in 32 bits, the result does not, so
// the arithmetic is unsigned (defined to wrap) and only the result is signed again.
inline std::int32_t Residue(std::int32_t v, std::int32_t c, std::int32_t carry_in) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                   static_cast<std::uint32_t>(c) * std::uint32_t{kLimbBase} +
                                   static_cast<std::uint32_t>(carry_in));
}

}  // namespace

// Written so that compilers vectorise it for any target: the limbs go in blocks, whose
// carries are estimated in one loop and applied in a second, so that no iteration waits
// for the one before, and there is no division.
std::int32_t NormalisingStepPortable(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                                     const std::int32_t* __restrict l, std::size_t count,
                                     std::int32_t carry_in) {
  constexpr std::size_t kBlock = 128;
  std::int32_t v[kBlock];
  std::int32_t carry[kBlock + 1];  // carry[j + 1] is the carry out of limb j
  carry[0] = carry_in;
  for (std::size_t a = 0; a < count; a += kBlock) {
    const std::size_t m = count - a < kBlock ? count - a : kBlock;
    for (std::size_t j = 0; j < m; ++j) {
      v[j] = 2 * r[a + j] - l[a + j];
      carry[j + 1] = CarryEstimate(v[j]);
    }
    for (std::size_t j = 0; j < m; ++j) out[a + j] = Residue(v[j], carry[j + 1], carry[j]);
    carry[0] = carry[m];
  }
  return carry[0];
}

void PlainStepPortable(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                       const std::int32_t* __restrict l, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) out[j] = 2 * r[j] - l[j];
}

std::size_t LimbsFor(std::size_t letters) {
  return static_cast<std::size_t>(static_cast<double>(letters) * kLimbsPerBit) + 2;
}

std::int64_t ToOrdinaryLimbs(const std::int32_t* redundant, std::size_t count,
                             std::int32_t* ordinary) {
  std::int64_t carry = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const std::int64_t x = redundant[j] + carry;
    carry = x >= 0 ? x / kLimbBase : -((kLimbBase - 1 - x) / kLimbBase);
    ordinary[j] = static_cast<std::int32_t>(x - carry * kLimbBase);
  }
  return carry;
}

namespace {
// The instruction sets that ScopedProcessorWithout hides.
std::atomic<bool> hide_avx512{false};
std::atomic<bool> hide_avx2{false};
}  // namespace

ScopedProcessorWithout::ScopedProcessorWithout(bool avx512, bool avx2) {
  hide_avx512 = avx512;
  hide_avx2 = avx2;
}

ScopedProcessorWithout::~ScopedProcessorWithout() {
  hide_avx512 = false;
  hide_avx2 = false;
}

#if defined(__x86_64__)

namespace {
bool HasAvx512() {
  __builtin_cpu_init();
  return !hide_avx512 && __builtin_cpu_supports("avx512f");
}
bool HasAvx2() {
  __builtin_cpu_init();
  return !hide_avx2 && __builtin_cpu_supports("avx2");
}
}  // namespace

const char* KernelUnavailableReason(TCountKernel kernel) {
  switch (kernel) {
    case TCountKernel::kAvx512:
      return HasAvx512() ? nullptr : "this processor lacks AVX-512F";
    case TCountKernel::kAvx2:
      return HasAvx2() ? nullptr : "this processor lacks AVX2";
    case TCountKernel::kAuto:
    case TCountKernel::kPortable:
      return nullptr;
  }
  return "no such kernel";
}

StepKernels ChooseKernels(TCountKernel kernel) {
  const StepKernels avx512{NormalisingStepAvx512, PlainStepAvx512};
  const StepKernels avx2{NormalisingStepAvx2, PlainStepAvx2};
  const StepKernels portable{NormalisingStepPortable, PlainStepPortable};
  switch (kernel) {
    case TCountKernel::kAuto:
      if (HasAvx512()) return avx512;
      if (HasAvx2()) return avx2;
      return portable;
    case TCountKernel::kAvx512:
      if (HasAvx512()) return avx512;
      break;
    case TCountKernel::kAvx2:
      if (HasAvx2()) return avx2;
      break;
    case TCountKernel::kPortable:
      return portable;
  }
  return {};
}

#else  // the vector kernels are built for x86-64 only

const char* KernelUnavailableReason(TCountKernel kernel) {
  switch (kernel) {
    case TCountKernel::kAvx512:
    case TCountKernel::kAvx2:
      return "this build is not for x86-64";
    case TCountKernel::kAuto:
    case TCountKernel::kPortable:
      return nullptr;
  }
  return "no such kernel";
}

StepKernels ChooseKernels(TCountKernel kernel) {
  if (KernelUnavailableReason(kernel) != nullptr) return {};
  return {NormalisingStepPortable, PlainStepPortable};
}

#endif

}  // namespace exact_count
