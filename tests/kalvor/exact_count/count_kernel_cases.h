#pragma once
// The exact count's kernels as test parameters: each case runs where the build and the
// processor have its kernel and is reported as skipped, with the reason, where not.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_subsequences_big.h"

struct KernelCase {
  const char* name;
  TCountKernel kernel;
};

inline void PrintTo(const KernelCase& c, std::ostream* out) { *out << c.name; }

inline const KernelCase kEveryKernel[] = {{"Avx512", TCountKernel::kAvx512},
                                          {"Avx2", TCountKernel::kAvx2},
                                          {"Portable", TCountKernel::kPortable},
                                          {"Auto", TCountKernel::kAuto}};

inline std::string KernelCaseName(const testing::TestParamInfo<KernelCase>& param) {
  return param.param.name;
}

// A fixture whose SetUp skips the test when its kernel cannot run here.
class KernelTest : public testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override {
    if (const char* reason = exact_count::KernelUnavailableReason(GetParam().kernel)) {
      GTEST_SKIP() << GetParam().name << ": " << reason;
    }
  }
};
