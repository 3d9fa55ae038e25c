#include "kalvor/exact_count/count_both_ends.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "kalvor/exact_count/count_kernels.h"
#include "kalvor/exact_count/count_matrix_product.h"
#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/decimal_conversion.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/large_product.h"
#include "kalvor/exact_count/task_pool.h"
#include "platform/errors.h"

namespace exact_count {

namespace {

constexpr std::int64_t kDecimalBase = 1000000000;  // a BigNumber limb, 10^9

// The end of limbs [from, to) without the zero limbs at the top.
std::size_t UsedEnd(const std::int32_t* limbs, std::size_t from, std::size_t to) {
  while (to > from && limbs[to - 1] == 0) --to;
  return to;
}

// Limbs of 10^8 [from, to) of an ordinary number (least significant first) as a GMP
// integer: their decimal digits, most significant first, and GMP's conversion, which is
// subquadratic. `digits` is working space.
void ToInteger(const std::int32_t* ordinary, std::size_t from, std::size_t to, Mpz& out,
               std::vector<unsigned char>& digits) {
  to = UsedEnd(ordinary, from, to);
  if (to == from) {
    mpz_set_ui(out.get(), 0);
    return;
  }
  const std::size_t count = to - from;
  digits.resize(8 * count);
  for (std::size_t j = 0; j < count; ++j) {
    std::int32_t limb = ordinary[from + j];
    for (std::size_t d = 0; d < 8; ++d) {
      digits[8 * (count - j) - 1 - d] = static_cast<unsigned char>(limb % 10);
      limb /= 10;
    }
  }
  const auto first =
      std::find_if(digits.begin(), digits.end(), [](unsigned char d) { return d != 0; });
  const auto size = static_cast<std::size_t>(digits.end() - first);
  // Room for the largest number of that many digits, plus one limb, as GMP asks.
  const auto room = static_cast<mp_size_t>(static_cast<double>(size) * 3.33 / GMP_NUMB_BITS + 2);
  mp_limb_t* rp = mpz_limbs_write(out.get(), room);
  const mp_size_t used = mpn_set_str(rp, &*first, size, 10);
  mpz_limbs_finish(out.get(), used);
}

// The non-negative redundant number in ordinary limbs of 10^8.
void ToOrdinary(const std::int32_t* limbs, std::size_t count, std::vector<std::int32_t>& out) {
  out.resize(count);
  if (ToOrdinaryLimbs(limbs, count, out.data()) != 0) {
    throw platform::ERangeError("JoinEnds: a number outgrew its limbs");
  }
}

}  // namespace

double JoinWork(std::size_t products, std::size_t limbs) {
  const double one = tuning::kJoinWorkPerLimb * static_cast<double>(limbs) *
                     std::log2(static_cast<double>(std::max<std::size_t>(limbs, 2)));
  return one * static_cast<double>(products + 2);
}

std::size_t JoinEndsMemory(std::size_t front_limbs, std::size_t back_limbs, std::size_t threads) {
  // A limb of 10^8 is about 3.4 bytes in binary. Each thread holds the halves of two
  // factors and their sums, three products of halves and GMP's scratch for one (about a
  // product of the whole factors in all), the ordinary limbs and decimal digits of the
  // longer factor; the three sums (each a sum of products of halves), their decimal
  // conversions side by side, their limbs and the places they are added up in come on top.
  const std::size_t front = front_limbs * 34 / 10 + 64, back = back_limbs * 34 / 10 + 64;
  const std::size_t product = front + back;
  const std::size_t per_thread = 4 * product + 12 * std::max(front_limbs, back_limbs);
  const std::size_t conversions = 3 * DecimalConversionMemory(4 * product, threads);
  // Products of halves on several threads each, where few run at once, take FLINT's
  // scratch beside what their threads hold: at most one for every two threads.
  const std::size_t half_limbs = std::max(front, back) / 16 + 1;
  const std::size_t fft =
      threads >= 2 && LargeProductUsesFft(half_limbs, half_limbs, 2)
          ? LargeProductsMemory(half_limbs, half_limbs, static_cast<unsigned>(threads), threads / 2)
          : 0;
  return threads * per_thread + fft + 2 * product + conversions + 12 * (front_limbs + back_limbs) +
         (1u << 20);
}

namespace {

// The reports of a join, from the calling thread only: the parts done, out of every
// product and the decimal conversion (worth two). One that raises an error stops the
// parts not yet begun; the error leaves once the pool's threads are done with the rest.
class JoinReports {
 public:
  JoinReports(const std::function<void(double done)>& on_progress, std::size_t products)
      : on_progress_(on_progress), total_(static_cast<double>(products + 2)) {}

  // A product is done, on any thread.
  void ProductDone() { ++done_; }
  // Reports the parts done and `extra` parts more.
  void Report(double extra) {
    if (!on_progress_ || error_) return;
    try {
      on_progress_((static_cast<double>(done_.load()) + extra) / total_);
    } catch (...) {
      error_ = std::current_exception();
      stopped_ = true;
    }
  }
  bool Stopped() const { return stopped_; }
  // Once the parts that had begun are done.
  void RaiseError() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  const std::function<void(double done)>& on_progress_;
  double total_;
  std::atomic<std::size_t> done_{0};
  std::exception_ptr error_;
  std::atomic<bool> stopped_{false};
};

using Factors = std::pair<const std::int32_t*, const std::int32_t*>;
using Sums = std::array<Mpz, 3>;  // the high, middle and low terms

// The first phase: the products cut at B = 10^(8h) into the three sums (see JoinEnds), the
// first product added and the others taken away, each product a task of `pool`. Where
// there are fewer products than threads, each one's three products of halves share the
// threads (FLINT's FFT, where they are large enough).
Sums SumProducts(const std::vector<Factors>& products, std::size_t front_limbs,
                 std::size_t back_limbs, std::size_t h, TaskPool& pool, JoinReports& reports) {
  Sums sums;
  std::mutex sums_mutex;
  TaskPool::Group group(pool);
  // About a half's binary limbs, for the choice of threads.
  const std::size_t half_limbs = (std::min(h, std::max(front_limbs, back_limbs)) * 27 + 63) / 64;
  for (std::size_t p = 0; p < products.size(); ++p) {
    const std::size_t threads = ItemThreads(products.size(), half_limbs, pool.Threads(), p);
    group.Run([&, p, threads] {
      if (reports.Stopped()) return;
      std::vector<std::int32_t> ordinary;
      std::vector<unsigned char> digits;
      Mpz x1, x0, y1, y0;
      ToOrdinary(products[p].first, front_limbs, ordinary);
      ToInteger(ordinary.data(), 0, std::min(h, front_limbs), x0, digits);
      ToInteger(ordinary.data(), std::min(h, front_limbs), front_limbs, x1, digits);
      ToOrdinary(products[p].second, back_limbs, ordinary);
      ToInteger(ordinary.data(), 0, std::min(h, back_limbs), y0, digits);
      ToInteger(ordinary.data(), std::min(h, back_limbs), back_limbs, y1, digits);
      ordinary = {};
      digits = {};
      Mpz high, low, middle;
      const auto on = static_cast<unsigned>(threads);
      LargeProduct(high.get(), x1.get(), y1.get(), on);
      LargeProduct(low.get(), x0.get(), y0.get(), on);
      mpz_add(x1.get(), x1.get(), x0.get());
      mpz_add(y1.get(), y1.get(), y0.get());
      LargeProduct(middle.get(), x1.get(), y1.get(), on);
      mpz_sub(middle.get(), middle.get(), high.get());
      mpz_sub(middle.get(), middle.get(), low.get());
      {
        std::lock_guard lock(sums_mutex);
        const auto add = p == 0 ? mpz_add : mpz_sub;
        add(sums[0].get(), sums[0].get(), high.get());
        add(sums[1].get(), sums[1].get(), middle.get());
        add(sums[2].get(), sums[2].get(), low.get());
      }
      reports.ProductDone();
      if (pool.OnCaller()) reports.Report(0);
    });
  }
  group.Wait();
  return sums;
}

// Each sum's magnitude in decimal limbs, most significant first, and its sign.
struct DecimalSum {
  std::vector<std::int32_t> limbs;
  int sign = 0;
};

// The second phase: the sums converted to decimal side by side, the threads of the pool
// shared among them.
std::array<DecimalSum, 3> ToDecimal(Sums& sums, TaskPool& pool, JoinReports& reports) {
  std::array<DecimalSum, 3> decimal;
  std::size_t limbs = 0;
  for (std::size_t j = 0; j < 3; ++j) {
    decimal[j].sign = mpz_sgn(sums[j].get());
    mpz_abs(sums[j].get(), sums[j].get());
    decimal[j].limbs.assign(mpz_sizeinbase(sums[j].get(), 10) / 9 + 1, 0);
    limbs += decimal[j].limbs.size();
  }
  std::size_t converted = 0;
  TaskPool::Group group(pool);
  for (std::size_t j = 0; j < 3; ++j) {
    group.Run([&, j] {
      if (reports.Stopped()) return;
      std::vector<std::int32_t>& out = decimal[j].limbs;
      ToDecimalLimbsOnThreads(sums[j].get(), out.data(), out.size(), pool, [&](std::size_t part) {
        if (!pool.OnCaller()) return;
        converted += part;
        reports.Report(2.0 * static_cast<double>(converted) / static_cast<double>(limbs));
      });
    });
  }
  group.Wait();
  return decimal;
}

// The last phase: high × B² + middle × B + low, limb by limb from the least significant,
// with one pass of carries, as a BigNumber of `width` limbs. Every limb of the three is
// below 10^9, so the sum of a place stays far inside 64 bits. B is `shift` limbs of 10^9.
BigNumber AddUp(const std::array<DecimalSum, 3>& decimal, std::size_t shift, std::size_t width) {
  std::size_t places = width;
  for (std::size_t j = 0; j < 3; ++j) {
    places = std::max(places, (2 - j) * shift + decimal[j].limbs.size());
  }
  std::vector<std::int64_t> sum(places, 0);
  for (std::size_t j = 0; j < 3; ++j) {
    const std::size_t offset = (2 - j) * shift;
    const std::vector<std::int32_t>& d = decimal[j].limbs;
    for (std::size_t i = 0; i < d.size(); ++i) {
      sum[offset + i] += decimal[j].sign * d[d.size() - 1 - i];
    }
  }
  BigNumber result(width);
  std::int64_t carry = 0;
  for (std::size_t i = 0; i < places; ++i) {
    const std::int64_t v = sum[i] + carry;
    carry = v >= 0 ? v / kDecimalBase : -((-v + kDecimalBase - 1) / kDecimalBase);
    const auto limb = static_cast<std::int32_t>(v - carry * kDecimalBase);
    if (i < width) {
      result[width - 1 - i] = limb;
    } else if (limb != 0) {
      throw platform::ERangeError("JoinEnds: the count outgrew its width");
    }
  }
  if (carry != 0) throw platform::ERangeError("JoinEnds: the count is negative");
  return result;
}

}  // namespace

BigNumber JoinEnds(const EndNumbers& front, const EndNumbers& back, std::size_t width,
                   TaskPool& pool, const std::function<void(double done)>& on_progress) {
  // Product 0 is R × S, the others Last[c] × D[c] for the letters of both parts.
  std::vector<Factors> products{{front.r, back.r}};
  for (std::size_t c = 0; c < 256; ++c) {
    if (front.last[c] != nullptr && back.last[c] != nullptr) {
      products.emplace_back(front.last[c], back.last[c]);
    }
  }
  // Every factor is cut in decimal at B = 10^(8h), x = x1·B + x0, which costs nothing in
  // limbs of 10^8, and the sum of products is kept as three sums: of x1·y1, of the middle
  // terms x1·y0 + x0·y1 = (x1 + x0)(y1 + y0) − x1·y1 − x0·y0, and of x0·y0. Converting
  // halves to binary costs less than converting wholes (GMP's conversion grows faster than
  // the length), three products of halves cost about as much as one of wholes, and the
  // three sums are converted to decimal side by side and added up in decimal limbs, where
  // a power of B is a shift: h is a multiple of 9, so B is a whole number of limbs of 10^9.
  // R and S are the largest numbers of each part; h is half of the longer. Any h gives
  // the same count, so their redundant limbs, whose top is within a limb of the ordinary
  // one, are close enough.
  const std::size_t h =
      std::max(UsedEnd(front.r, 0, front.limbs), UsedEnd(back.r, 0, back.limbs)) / 2 / 9 * 9;
  JoinReports reports(on_progress, products.size());
  Sums sums = SumProducts(products, front.limbs, back.limbs, h, pool, reports);
  reports.RaiseError();
  const std::array<DecimalSum, 3> decimal = ToDecimal(sums, pool, reports);
  reports.RaiseError();
  return AddUp(decimal, h / 9 * 8, width);
}

}  // namespace exact_count
