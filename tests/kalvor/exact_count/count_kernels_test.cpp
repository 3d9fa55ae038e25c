// Every step kernel of the exact count against exact arithmetic and the portable kernel,
// on limbs that random words rarely produce: inputs at the store bound and values next to
// the rounding boundaries of the carry estimate.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "count_kernel_cases.h"
#include "kalvor/exact_count/count_kernels.h"

namespace {

using exact_count::kLimbBase;
using exact_count::kNormalBound;
using exact_count::kStoreBound;
using exact_count::kVectorLimbs;

// Limbs on whole cache lines, as the store hands them to the kernels.
struct alignas(64) Line {
  std::int32_t limb[kVectorLimbs];
};
class Limbs {
 public:
  explicit Limbs(std::size_t count) : lines_(count / kVectorLimbs) {}
  std::int32_t* data() { return lines_.front().limb; }
  std::int32_t& operator[](std::size_t j) {
    return lines_[j / kVectorLimbs].limb[j % kVectorLimbs];
  }
  std::size_t size() const { return lines_.size() * kVectorLimbs; }

 private:
  std::vector<Line> lines_;
};

// The value Σ limb[j] × 10^(8j) + top × 10^(8 × count) in ordinary limbs of 10^8 and a
// signed top: equal values give equal forms, whatever carries a kernel chose.
struct Canonical {
  std::vector<std::int32_t> limbs;
  std::int64_t top = 0;
  bool operator==(const Canonical&) const = default;
};
Canonical CanonicalOf(const std::vector<std::int64_t>& limbs, std::int64_t top) {
  Canonical c;
  std::int64_t carry = 0;
  for (std::int64_t limb : limbs) {
    const std::int64_t x = limb + carry;
    carry = x >= 0 ? x / kLimbBase : -((kLimbBase - 1 - x) / kLimbBase);
    c.limbs.push_back(static_cast<std::int32_t>(x - carry * kLimbBase));
  }
  c.top = carry + top;
  return c;
}

// 2r − l + carry_in, exactly.
Canonical Expected(Limbs& r, Limbs& l, std::int32_t carry_in) {
  std::vector<std::int64_t> v(r.size());
  for (std::size_t j = 0; j < v.size(); ++j) v[j] = 2 * std::int64_t{r[j]} - l[j];
  v[0] += carry_in;
  return CanonicalOf(v, 0);
}

class CountKernels : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    if (IsSkipped()) return;
    kernels_ = exact_count::ChooseKernels(GetParam().kernel);
    ASSERT_NE(kernels_.normalising, nullptr);
    ASSERT_NE(kernels_.plain, nullptr);
  }

  // Runs the normalising step over r and l in one go and in two strips (the lower strip's
  // carry feeding the upper one, as the schedule does), and checks both against exact
  // arithmetic and against the portable kernel, and every limb against kNormalBound.
  void CheckNormalising(Limbs& r, Limbs& l, std::int32_t carry_in, const std::string& what) {
    const std::size_t count = r.size();
    const Canonical expected = Expected(r, l, carry_in);
    Limbs out(count), portable_out(count), strips_out(count);
    const std::int32_t top = kernels_.normalising(out.data(), r.data(), l.data(), count, carry_in);
    const std::int32_t portable_top = exact_count::NormalisingStepPortable(
        portable_out.data(), r.data(), l.data(), count, carry_in);
    const std::size_t half = count / 2 / kVectorLimbs * kVectorLimbs;
    std::int32_t strips_top = carry_in;
    if (half > 0) {
      strips_top = kernels_.normalising(strips_out.data(), r.data(), l.data(), half, carry_in);
    }
    strips_top = kernels_.normalising(strips_out.data() + half, r.data() + half, l.data() + half,
                                      count - half, strips_top);

    const auto value = [&](Limbs& limbs, std::int32_t carry_out) {
      std::vector<std::int64_t> v(count);
      for (std::size_t j = 0; j < count; ++j) v[j] = limbs[j];
      return CanonicalOf(v, carry_out);
    };
    EXPECT_EQ(value(out, top), expected) << what;
    EXPECT_EQ(value(strips_out, strips_top), expected) << what << ", in two strips";
    EXPECT_EQ(value(portable_out, portable_top), value(out, top)) << what << ", portable";
    for (std::size_t j = 0; j < count; ++j) {
      ASSERT_LE(std::abs(std::int64_t{out[j]}), kNormalBound) << what << ", limb " << j;
      ASSERT_LE(std::abs(std::int64_t{strips_out[j]}), kNormalBound) << what << ", limb " << j;
    }
  }

  void CheckPlain(Limbs& r, Limbs& l, const std::string& what) {
    Limbs out(r.size());
    kernels_.plain(out.data(), r.data(), l.data(), r.size());
    for (std::size_t j = 0; j < r.size(); ++j) {
      ASSERT_EQ(std::int64_t{out[j]}, 2 * std::int64_t{r[j]} - l[j]) << what << ", limb " << j;
    }
  }

  exact_count::StepKernels kernels_;
};

// r and l within the store bound with 2r − l = v, for any |v| ≤ 3 × kStoreBound.
void SetValue(Limbs& r, Limbs& l, std::size_t j, std::int64_t v) {
  const std::int64_t third = v >= 0 ? (v + 1) / 3 : -((-v + 1) / 3);
  r[j] = static_cast<std::int32_t>(third);
  l[j] = static_cast<std::int32_t>(2 * third - v);
}

// The carries a limb can bring in: at most |2^31 / 10^8| + 1.
constexpr std::int32_t kCarriesIn[] = {0, 1, -1, 22, -22};

TEST_P(CountKernels, LimbsAtTheStoreBound) {
  const std::int32_t s = static_cast<std::int32_t>(kStoreBound);
  const std::int32_t corners[] = {s, -s, s - 1, -s + 1, 0, static_cast<std::int32_t>(kNormalBound)};
  // Every pair of corners once, spread over vectors so each lane and each vector boundary
  // meets them.
  constexpr std::size_t kCount = 64;
  for (std::int32_t rotate = 0; rotate < 3; ++rotate) {
    Limbs r(kCount), l(kCount);
    std::size_t k = static_cast<std::size_t>(rotate);
    for (std::size_t j = 0; j < kCount; ++j, ++k) {
      r[j] = corners[k % std::size(corners)];
      l[j] = corners[(k / std::size(corners)) % std::size(corners)];
    }
    // Appended to one string: GCC 12 for 32-bit targets takes a chain of + on temporaries
    // for overlapping copies (-Wrestrict), wrongly.
    std::string rotation = "rotation ";
    rotation += std::to_string(rotate);
    for (std::int32_t carry_in : kCarriesIn) {
      std::string label = rotation;
      label += ", carry in ";
      label += std::to_string(carry_in);
      CheckNormalising(r, l, carry_in, label);
    }
    CheckPlain(r, l, rotation);
  }
}

TEST_P(CountKernels, ValuesNextToARoundingBoundary) {
  // v = k × 10^8 ± 10^8/2 + d: the carry is k or k ± 1 depending on d, and single
  // precision cannot tell for |d| up to a few hundred, where either carry is allowed. From
  // about a thousand on the right carry must be chosen, or the limb leaves kNormalBound.
  // Each k from −21 to 21 with both signs of the half, all limbs in one run.
  const std::int64_t offsets[] = {0,    1,   -1,   2,    -2,    63,   -64,   127,   -128,  255,
                                  -256, 400, -400, 1000, -1000, 5000, -5000, 50000, -50000};
  std::vector<std::int64_t> values;
  for (std::int64_t k = -21; k <= 21; ++k) {
    for (std::int64_t half : {kLimbBase / 2, -kLimbBase / 2}) {
      for (std::int64_t d : offsets) {
        const std::int64_t v = k * kLimbBase + half + d;
        if (std::abs(v) <= 3 * kStoreBound) values.push_back(v);
      }
    }
  }
  const std::size_t count = (values.size() + kVectorLimbs - 1) / kVectorLimbs * kVectorLimbs;
  Limbs r(count), l(count);
  for (std::size_t j = 0; j < values.size(); ++j) SetValue(r, l, j, values[j]);
  for (std::int32_t carry_in : kCarriesIn) {
    CheckNormalising(r, l, carry_in, "carry in " + std::to_string(carry_in));
  }
  // The same values in a shuffled order, so that each limb gets other neighbours below.
  std::mt19937_64 random(12);
  std::shuffle(values.begin(), values.end(), random);
  for (std::size_t j = 0; j < values.size(); ++j) SetValue(r, l, j, values[j]);
  CheckNormalising(r, l, 0, "shuffled");
}

TEST_P(CountKernels, RandomLimbsWithinTheStoreBound) {
  std::mt19937_64 random(2026);
  std::uniform_int_distribution<std::int32_t> any(static_cast<std::int32_t>(-kStoreBound),
                                                  static_cast<std::int32_t>(kStoreBound));
  for (std::size_t count : {kVectorLimbs, 2 * kVectorLimbs, 1024 + kVectorLimbs}) {
    Limbs r(count), l(count);
    for (std::size_t j = 0; j < count; ++j) {
      r[j] = any(random);
      l[j] = any(random);
    }
    CheckNormalising(r, l, 7, std::to_string(count) + " limbs");
    CheckPlain(r, l, std::to_string(count) + " limbs");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, CountKernels, testing::ValuesIn(kEveryKernel),
                         KernelCaseName);

}  // namespace
