#include "kalvor/count_both_ends.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <vector>

#include "kalvor/count_kernels.h"
#include "kalvor/gmp_number.h"
#include "kalvor/task_pool.h"
#include "platform/errors.h"

namespace exact_count {

namespace {

// The non-negative redundant number as a GMP integer: one carry pass to ordinary limbs of
// 10^8, their decimal digits most significant first, and GMP's conversion, which is
// subquadratic.
void ToInteger(const std::int32_t* limbs, std::size_t count, Num& out,
               std::vector<unsigned char>& digits) {
  std::vector<std::int32_t> ordinary(count);
  if (ToOrdinaryLimbs(limbs, count, ordinary.data()) != 0) {
    throw platform::ERangeError("JoinEnds: a number outgrew its limbs");
  }
  digits.resize(8 * count);
  for (std::size_t j = 0; j < count; ++j) {
    std::int32_t limb = ordinary[j];
    for (std::size_t d = 0; d < 8; ++d) {
      digits[8 * (count - j) - 1 - d] = static_cast<unsigned char>(limb % 10);
      limb /= 10;
    }
  }
  const auto first =
      std::find_if(digits.begin(), digits.end(), [](unsigned char d) { return d != 0; });
  const auto size = static_cast<std::size_t>(digits.end() - first);
  if (size == 0) {
    mpz_set_ui(out.get(), 0);
    return;
  }
  // Room for the largest number of that many digits, plus one limb, as GMP asks.
  const auto room = static_cast<mp_size_t>(static_cast<double>(size) * 3.33 / GMP_NUMB_BITS + 2);
  mp_limb_t* rp = mpz_limbs_write(out.get(), room);
  const mp_size_t used = mpn_set_str(rp, &*first, size, 10);
  mpz_limbs_finish(out.get(), used);
}

}  // namespace

double JoinWork(std::size_t products, std::size_t limbs) {
  const double one = 400.0 * static_cast<double>(limbs) *
                     std::log2(static_cast<double>(std::max<std::size_t>(limbs, 2)));
  return one * static_cast<double>(products + 2);
}

std::size_t JoinEndsMemory(std::size_t front_limbs, std::size_t back_limbs, std::size_t threads) {
  // A limb of 10^8 is about 3.4 bytes in binary. Each thread holds two factors, their
  // product and GMP's scratch for it (about two products), and the decimal digits of the
  // longer factor; the sum and the decimal conversion of the result (its text and the
  // parts it is split into) come on top.
  const std::size_t front = front_limbs * 34 / 10 + 64, back = back_limbs * 34 / 10 + 64;
  const std::size_t product = front + back;
  const std::size_t per_thread = front + back + 3 * product + 8 * std::max(front_limbs, back_limbs);
  return threads * per_thread + product + 24 * (front_limbs + back_limbs) + (1u << 20);
}

BigNumber JoinEnds(const EndNumbers& front, const EndNumbers& back, std::size_t width,
                   TaskPool& pool, const std::function<void(double done)>& on_progress) {
  // Product 0 is R × S, the others Last[c] × D[c] for the letters of both parts.
  std::vector<std::pair<const std::int32_t*, const std::int32_t*>> products{{front.r, back.r}};
  for (std::size_t c = 0; c < 256; ++c) {
    if (front.last[c] != nullptr && back.last[c] != nullptr) {
      products.emplace_back(front.last[c], back.last[c]);
    }
  }
  const double total = static_cast<double>(products.size() + 2);
  std::atomic<std::size_t> done{0};
  // Reports come from the calling thread only. One that raises an error stops the parts
  // not yet begun; the error leaves once the pool's threads are done with the rest.
  std::exception_ptr error;
  std::atomic<bool> stopped{false};
  const auto report = [&](double extra) {
    if (!on_progress || error) return;
    try {
      on_progress((static_cast<double>(done.load()) + extra) / total);
    } catch (...) {
      error = std::current_exception();
      stopped = true;
    }
  };
  Num sum;
  std::mutex sum_mutex;
  {
    TaskPool::Group group(pool);
    for (std::size_t p = 0; p < products.size(); ++p) {
      group.Run([&, p] {
        if (stopped) return;
        std::vector<unsigned char> digits;
        Num a, b;
        ToInteger(products[p].first, front.limbs, a, digits);
        ToInteger(products[p].second, back.limbs, b, digits);
        digits = {};
        mpz_mul(a.get(), a.get(), b.get());
        {
          std::lock_guard lock(sum_mutex);
          if (p == 0) {
            mpz_add(sum.get(), sum.get(), a.get());
          } else {
            mpz_sub(sum.get(), sum.get(), a.get());
          }
        }
        ++done;
        if (pool.OnCaller()) report(0);
      });
    }
    group.Wait();
  }
  if (error) std::rethrow_exception(error);
  BigNumber result(width);
  std::size_t converted = 0;
  ToDecimalLimbs(sum, result.data(), width, pool, DecimalSplits(pool), [&](std::size_t limbs) {
    if (!pool.OnCaller()) return;
    converted += limbs;
    report(2.0 * static_cast<double>(converted) / static_cast<double>(width));
  });
  if (error) std::rethrow_exception(error);
  return result;
}

}  // namespace exact_count
