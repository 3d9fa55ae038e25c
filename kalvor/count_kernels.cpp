/*
 * Computes one step of the count, 2R − Last[c], over a run of limbs and picks the implementation
 * that does so. The normalising step brings limbs back near zero and hands on a carry, while the
 * plain one only combines them. ChooseKernels pairs the two for a requested kernel, and
 * KernelUnavailableReason lets a caller learn beforehand why a request would fail.
 */
#include "kalvor/count_kernels.h"

#include "kalvor/count_subsequences_big.h"

namespace exact_count {

namespace {

// round(v / 10^8), exactly.
inline std::int32_t CarryOf(std::int32_t v) {
  // Adding half the base turns rounding into a floor division, written out for negatives because
  // C++ truncates towards zero: −60,000,000 gives carry −1 and residue 40,000,000.
  const std::int64_t shifted = std::int64_t{v} + kLimbBase / 2;
  return static_cast<std::int32_t>(shifted >= 0 ? shifted / kLimbBase
                                                : -((kLimbBase - 1 - shifted) / kLimbBase));
}

}  // namespace

std::int32_t NormalisingStepPortable(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                                     const std::int32_t* __restrict l, std::size_t count,
                                     std::int32_t carry_in) {
  // The residue v − c × 10^8 is small, but c × 10^8 alone may not fit in int32.
  const auto residue = [](std::int32_t v) {
    return static_cast<std::int32_t>(std::int64_t{v} - std::int64_t{CarryOf(v)} * kLimbBase);
  };
  // The incoming carry is added after the reduction and never reduced again, so a limb may end
  // slightly beyond half the base. `count` must be at least 1.
  out[0] = residue(2 * r[0] - l[0]) + carry_in;
  // Each limb's incoming carry is recomputed from the limb below: cheaper than a
  // dependency from one iteration to the next, which would stop the vectorising.
  for (std::size_t j = 1; j < count; ++j) {
    out[j] = residue(2 * r[j] - l[j]) + CarryOf(2 * r[j - 1] - l[j - 1]);
  }
  // This doesn't depend on `carry_in`, so a carry moves one limb per step and cutting the limbs
  // into strips leaves the result unchanged.
  return CarryOf(2 * r[count - 1] - l[count - 1]);
}

void PlainStepPortable(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                       const std::int32_t* __restrict l, std::size_t count) {
  // Limbs grow here unchecked; Rotation's bounds decide when this step may be used.
  for (std::size_t j = 0; j < count; ++j) out[j] = 2 * r[j] - l[j];
}

#if defined(__x86_64__)

namespace {
bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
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
      // Automatic choice tries the widest vectors first and always ends with a usable pair.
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
  // An explicit request the processor can't run gets an empty pair, not a slower substitute.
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
