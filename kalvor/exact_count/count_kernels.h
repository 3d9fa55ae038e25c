#pragma once
// The two steps of the exact count over a range of limbs, one version per instruction set,
// and the choice among them.
//
// Numbers are decimal limbs of 10^8, least significant first, in a redundant signed form:
// a limb may lie far outside 0 … 10^8 − 1 as long as every limb of every number stays
// within ±kStoreBound, so that 2r − l never leaves int32. A step is out := 2r − l limb by
// limb. A plain step stops there; a normalising step also sends each limb's carry of about
// v / 10^8 to the next limb, which brings every limb back within ±kNormalBound. No carry
// moves further than one limb, so every step is one stream over the limbs.
//
// This header is included by the files built for one instruction set each (see
// count_kernels_avx2.cpp), so it holds declarations and constants only: an inline
// function defined here would be compiled with that set's instructions there and could be
// the copy the linker keeps for the whole program.

#include <cstddef>
#include <cstdint>

#include "kalvor/exact_count/count_types.h"

namespace exact_count {

constexpr std::int32_t kLimbBase = 100000000;  // 10^8
// Limbs of 10^8 that a binary digit takes: log 2 / log 10^8, the double nearest to it.
constexpr double kLimbsPerBit = 0.03762874945799764;
// The limbs of a normalised number: half the base, plus the error of the single-precision
// estimate of v / 10^8 (below 600 in v for |v| < 2^31) and the incoming carry (at most 22).
constexpr std::int64_t kNormalBound = kLimbBase / 2 + 1024;
// Any two stored numbers r, l give |2r − l| < 2^31.
constexpr std::int64_t kStoreBound = std::int64_t{2147483647} / 3;
// Every range handed to a step is a multiple of this many limbs (one cache line) and
// starts on a multiple of it, in memory aligned to 64 bytes.
constexpr std::size_t kVectorLimbs = 16;

// A normalising step over `count` limbs: out := 2r − l with carries. `carry_in` is the
// carry into the lowest limb; returns the carry out of the top one. Which of two
// neighbouring carries a limb near a rounding boundary sends may differ between versions;
// the value of the number does not.
using NormalisingStep = std::int32_t (*)(std::int32_t* __restrict out,
                                         const std::int32_t* __restrict r,
                                         const std::int32_t* __restrict l, std::size_t count,
                                         std::int32_t carry_in);

// A step without carries: out := 2r − l limb by limb, over `count` limbs.
using PlainStep = void (*)(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                           const std::int32_t* __restrict l, std::size_t count);

struct StepKernels {
  NormalisingStep normalising = nullptr;
  PlainStep plain = nullptr;
};

// The portable versions, for any processor.
std::int32_t NormalisingStepPortable(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                                     const std::int32_t* __restrict l, std::size_t count,
                                     std::int32_t carry_in);
void PlainStepPortable(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                       const std::int32_t* __restrict l, std::size_t count);

#if defined(__x86_64__)
// Each in a file of its own, compiled for its instruction set; call them only where the
// processor has it.
std::int32_t NormalisingStepAvx2(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                                 const std::int32_t* __restrict l, std::size_t count,
                                 std::int32_t carry_in);
void PlainStepAvx2(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                   const std::int32_t* __restrict l, std::size_t count);
std::int32_t NormalisingStepAvx512(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                                   const std::int32_t* __restrict l, std::size_t count,
                                   std::int32_t carry_in);
void PlainStepAvx512(std::int32_t* __restrict out, const std::int32_t* __restrict r,
                     const std::int32_t* __restrict l, std::size_t count);
#endif

// Limbs of 10^8 that can be non-zero in any number after `letters` letters. A plain step
// keeps the limbs above its inputs' at zero. A normalising step leaves limbs of at most
// about 10^8/2; if the top limb of the result within [0, s) sent a carry up, the value
// would be at least about 10^(8s)/2. The count is below 2^letters, so one limb more than
// the value needs, plus one for rounding of the logarithm, leaves every carry out of the
// top at 0.
std::size_t LimbsFor(std::size_t letters);

// Turns the `count` redundant limbs into ordinary ones, 0 … 10^8 − 1, in `ordinary` (which
// may be `redundant` itself) with one carry pass from the bottom; returns the carry out of
// the top, which is 0 for a non-negative number that fits.
std::int64_t ToOrdinaryLimbs(const std::int32_t* redundant, std::size_t count,
                             std::int32_t* ordinary);

// For tests: while alive, the kernels are chosen as if the processor lacked the
// instruction sets named, so that the refusal of each can be checked on any machine.
// One at a time, and not while a count runs.
class ScopedProcessorWithout {
 public:
  ScopedProcessorWithout(bool avx512, bool avx2);
  ~ScopedProcessorWithout();
  ScopedProcessorWithout(const ScopedProcessorWithout&) = delete;
  ScopedProcessorWithout& operator=(const ScopedProcessorWithout&) = delete;
};

// Why `kernel` cannot run here (this build or this processor lacks it), or null when it
// can.
const char* KernelUnavailableReason(TCountKernel kernel);

// The steps of `kernel`; kAuto picks the widest one the processor has. Both are null when
// KernelUnavailableReason(kernel) is not empty.
StepKernels ChooseKernels(TCountKernel kernel);

}  // namespace exact_count
