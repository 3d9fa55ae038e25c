#pragma once
// FLINT's functions, looked up in its library when it is first needed (large_product.cpp):
// the threaded product, its pool, and the pieces of its FFT that shared_transforms.cpp
// puts together. Only in builds with FLINT; all null where its library is missing.

#include <flint/fft.h>
#include <flint/flint.h>
#include <flint/thread_pool.h>

namespace exact_count {

struct FlintLibrary {
  decltype(&__flint_set_memory_functions) set_memory_functions = nullptr;
  decltype(&thread_pool_idle_loop) idle_loop = nullptr;
  decltype(&flint_get_num_threads) get_num_threads = nullptr;
  decltype(&_flint_set_num_workers) set_num_workers = nullptr;
  decltype(&flint_reset_num_workers) reset_num_workers = nullptr;
  decltype(&flint_mpn_mul_fft_main) mul_fft = nullptr;
  decltype(&fft_split_bits) split_bits = nullptr;
  decltype(&fft_combine_bits) combine_bits = nullptr;
  decltype(&fft_truncate_sqrt2) truncate_sqrt2 = nullptr;
  decltype(&ifft_truncate_sqrt2) inverse_truncate_sqrt2 = nullptr;
  decltype(&fft_mulmod_2expp1) mulmod_2expp1 = nullptr;
  decltype(&mpn_normmod_2expp1) normmod_2expp1 = nullptr;
  decltype(&mpn_div_2expmod_2expp1) div_2expmod_2expp1 = nullptr;
  thread_pool_struct* pool = nullptr;
  int* pool_initialized = nullptr;
};

/// FLINT, loaded and its allocations sent to the count's functions at the first call; or
/// all null when it is missing or of another version.
const FlintLibrary& Flint();

}  // namespace exact_count
