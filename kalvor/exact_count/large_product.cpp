#include "kalvor/exact_count/large_product.h"

#include <flint/fft.h>
#include <flint/flint.h>
#include <flint/thread_pool.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "kalvor/exact_count/count_tuning.h"
#include "kalvor/exact_count/gmp_memory.h"
#include "kalvor/exact_count/gmp_number.h"
#include "kalvor/exact_count/large_product_side.h"
#include "platform/shared_library.h"
#include "platform/threads.h"

namespace exact_count {

namespace {

using tuning::kLargeProductFftLimbs;
using tuning::kLargeProductThreadedFftLimbs;

// FLINT frees without a size; the count's functions want one (GMP gives it), so every
// block FLINT takes carries its size in front, in a header that keeps malloc's alignment.
constexpr std::size_t kHeader = 16;

void* Sized(void* block, std::size_t size) {
  std::memcpy(block, &size, sizeof size);
  return static_cast<char*>(block) + kHeader;
}

std::size_t WithHeader(std::size_t size) {
  // A size that cannot carry its header cannot be allocated either: malloc refuses it and
  // the count's functions take the out-of-memory path.
  return size > SIZE_MAX - kHeader ? SIZE_MAX : size + kHeader;
}

void* FlintAllocate(std::size_t size) { return Sized(CountAllocate(WithHeader(size)), size); }

void* FlintZeroed(std::size_t count, std::size_t size) {
  const std::size_t bytes = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
  void* p = FlintAllocate(bytes);
  std::memset(p, 0, bytes);
  return p;
}

void FlintFree(void* p) {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  CountFree(block, size + kHeader);
}

void* FlintReallocate(void* p, std::size_t size) {
  if (p == nullptr) return FlintAllocate(size);
  char* block = static_cast<char*>(p) - kHeader;
  std::size_t old;
  std::memcpy(&old, block, sizeof old);
  return Sized(CountReallocate(block, old + kHeader, WithHeader(size)), size);
}

// FLINT, loaded at the first product that needs it rather than with the program: its
// library and those it brings (MPFR, NTL, gf2x) cost every start several milliseconds of
// mapping and initialisers, more than a short count takes. Only the functions and data
// used here are looked up; a library of another version than the headers (whose pool
// layout this file follows) counts as missing, and GMP then multiplies everything.
struct FlintLibrary {
  decltype(&__flint_set_memory_functions) set_memory_functions = nullptr;
  decltype(&thread_pool_idle_loop) idle_loop = nullptr;
  decltype(&flint_get_num_threads) get_num_threads = nullptr;
  decltype(&_flint_set_num_workers) set_num_workers = nullptr;
  decltype(&flint_reset_num_workers) reset_num_workers = nullptr;
  decltype(&flint_mpn_mul_fft_main) mul_fft = nullptr;
  decltype(&thread_pool_request) request = nullptr;
  decltype(&thread_pool_wake) wake = nullptr;
  decltype(&thread_pool_wait) wait = nullptr;
  decltype(&thread_pool_give_back) give_back = nullptr;
  thread_pool_struct* pool = nullptr;
  int* pool_initialized = nullptr;
};

template <typename T>
bool Find(void* library, const char* name, T& out) {
  out = reinterpret_cast<T>(platform::SharedLibrarySymbol(library, name));
  return out != nullptr;
}

FlintLibrary LoadFlint() {
  void* library = platform::OpenSharedLibrary(KV_FLINT_LIBRARY);
  FlintLibrary f;
  const char* version = nullptr;
  const bool found = Find(library, "flint_version", version) &&
                     std::strncmp(version, FLINT_VERSION, std::strlen(FLINT_VERSION)) == 0 &&
                     Find(library, "__flint_set_memory_functions", f.set_memory_functions) &&
                     Find(library, "thread_pool_idle_loop", f.idle_loop) &&
                     Find(library, "flint_get_num_threads", f.get_num_threads) &&
                     Find(library, "_flint_set_num_workers", f.set_num_workers) &&
                     Find(library, "flint_reset_num_workers", f.reset_num_workers) &&
                     Find(library, "flint_mpn_mul_fft_main", f.mul_fft) &&
                     Find(library, "thread_pool_request", f.request) &&
                     Find(library, "thread_pool_wake", f.wake) &&
                     Find(library, "thread_pool_wait", f.wait) &&
                     Find(library, "thread_pool_give_back", f.give_back) &&
                     Find(library, "global_thread_pool", f.pool) &&
                     Find(library, "global_thread_pool_initialized", f.pool_initialized);
  if (!found) return {};
  // Before FLINT's first allocation.
  f.set_memory_functions(FlintAllocate, FlintZeroed, FlintReallocate, FlintFree);
  return f;
}

// FLINT, or all null when it is missing.
const FlintLibrary& Flint() {
  static const FlintLibrary flint = LoadFlint();
  return flint;
}

// FLINT's pool, built here instead of by flint_set_num_threads: FLINT starts its threads
// without looking at whether the start succeeded and then waits for each to report idle,
// which never happens for one that did not start. Each entry is set up as FLINT's own
// start does (its lock, its two conditions, idle), then its thread is started by the
// platform's checked start and reports idle through FLINT's idle loop; the first refusal
// ends the pool there. Nothing here resizes the pool, and flint_set_num_threads, which
// would, is never called.
std::mutex prepare_lock;
bool fork_handlers_set = false;  // guarded by prepare_lock
bool pool_started = false;       // guarded by prepare_lock
std::size_t pool_threads = 0;    // written under prepare_lock before pool_started

void StartPool() {
  thread_pool_struct* pool = Flint().pool;
  pthread_mutex_init(&pool->mutex, nullptr);
#if FLINT_USES_CPUSET
  // Read by FLINT only to restore an affinity that it would have changed; it is never
  // changed here.
  pool->original_affinity = FlintAllocate(sizeof(cpu_set_t));
  CPU_ZERO(static_cast<cpu_set_t*>(pool->original_affinity));
  pthread_getaffinity_np(pthread_self(), sizeof(cpu_set_t),
                         static_cast<cpu_set_t*>(pool->original_affinity));
#endif
  const std::size_t wanted = std::max(1u, platform::UsableCpus()) - 1;
  pool->tdata = wanted == 0 ? nullptr
                            : static_cast<thread_pool_entry_struct*>(
                                  FlintAllocate(wanted * sizeof(thread_pool_entry_struct)));
  std::size_t started = 0;
  for (; started < wanted; ++started) {
    thread_pool_entry_struct* entry = &pool->tdata[started];
    pthread_mutex_init(&entry->mutex, nullptr);
    pthread_cond_init(&entry->sleep1, nullptr);
    pthread_cond_init(&entry->sleep2, nullptr);
    entry->idx = static_cast<int>(started);
    entry->available = 1;
    entry->max_workers = 0;
    entry->fxn = nullptr;
    entry->fxnarg = nullptr;
    entry->working = -1;
    entry->exit = 0;
    std::optional<std::thread> thread =
        platform::TryStartThread([entry] { Flint().idle_loop(entry); });
    if (!thread) {
      pthread_cond_destroy(&entry->sleep2);
      pthread_cond_destroy(&entry->sleep1);
      pthread_mutex_destroy(&entry->mutex);
      break;
    }
    // The pool's threads live as long as the process (or until a fork, below).
    entry->pth = thread->native_handle();
    thread->detach();
    pthread_mutex_lock(&entry->mutex);
    while (entry->working != 0) pthread_cond_wait(&entry->sleep2, &entry->mutex);
    pthread_mutex_unlock(&entry->mutex);
  }
  pool->length = static_cast<slong>(started);
  pool_threads = started;
  *Flint().pool_initialized = 1;
}

#if !defined(_WIN32)
// A forked child has none of the pool's threads, only their entries: FLINT would wake
// them and wait for ever. The child forgets the pool (its entries leak, a few hundred
// bytes) and starts one of its own at its first large product; the locks are held across
// the fork so that the child's are in a known state.
void BeforeFork() {
  prepare_lock.lock();
  if (pool_started) pthread_mutex_lock(&Flint().pool->mutex);
}

void AfterForkInParent() {
  if (pool_started) pthread_mutex_unlock(&Flint().pool->mutex);
  prepare_lock.unlock();
}

void AfterForkInChild() {
  if (pool_started) {
    Flint().pool->length = 0;
    Flint().pool->tdata = nullptr;
    pthread_mutex_unlock(&Flint().pool->mutex);
    *Flint().pool_initialized = 0;
    pool_started = false;
    pool_threads = 0;
  }
  prepare_lock.unlock();
}
#endif

// FLINT's pool, before its first product in this process (or in a forked child), once
// FLINT is loaded.
void PrepareFlint() {
  const std::lock_guard lock(prepare_lock);
  if (!fork_handlers_set) {
#if !defined(_WIN32)
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
#endif
    fork_handlers_set = true;
  }
  if (!pool_started) {
    StartPool();
    pool_started = true;
  }
}

// While alive, FLINT may wake up to `threads` − 1 of its pool's threads for products on
// the calling thread (a thread's limit is its own; a caller that is not FLINT's master
// thread starts with none).
class TFlintThreads {
 public:
  explicit TFlintThreads(unsigned threads) : old_(Flint().get_num_threads() - 1) {
    Flint().set_num_workers(static_cast<int>(std::max(threads, 1u)) - 1);
  }
  ~TFlintThreads() { Flint().reset_num_workers(old_); }
  TFlintThreads(const TFlintThreads&) = delete;
  TFlintThreads& operator=(const TFlintThreads&) = delete;

 private:
  int old_;
};

}  // namespace

bool LargeProductHasFft() { return Flint().mul_fft != nullptr; }

bool LargeProductUsesFft(std::size_t a_limbs, std::size_t b_limbs, unsigned threads) {
  const std::size_t least = std::min(a_limbs, b_limbs);
  return least >= (threads > 1 ? kLargeProductThreadedFftLimbs : kLargeProductFftLimbs) &&
         LargeProductHasFft();
}

void LargeProductLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t a_limbs, const mp_limb_t* b,
                       std::size_t b_limbs, unsigned threads) {
  if (a_limbs < b_limbs) {
    std::swap(a, b);
    std::swap(a_limbs, b_limbs);
  }
  if (!LargeProductUsesFft(a_limbs, b_limbs, threads)) {
    mpn_mul(r, a, static_cast<mp_size_t>(a_limbs), b, static_cast<mp_size_t>(b_limbs));
    return;
  }
  FftProductLimbs(r, a, a_limbs, b, b_limbs, threads);
}

void FftProductLimbs(mp_limb_t* r, const mp_limb_t* a, std::size_t a_limbs, const mp_limb_t* b,
                     std::size_t b_limbs, unsigned threads) {
  if (a_limbs < b_limbs) {
    std::swap(a, b);
    std::swap(a_limbs, b_limbs);
  }
  // FLINT's smallest transform takes 2·64 coefficients of 28 bits.
  if (a_limbs + b_limbs < 64 || !LargeProductHasFft()) {
    mpn_mul(r, a, static_cast<mp_size_t>(a_limbs), b, static_cast<mp_size_t>(b_limbs));
    return;
  }
  PrepareFlint();
  // FLINT sizes its scratch by the threads it may use, not by those its pool has.
  std::size_t pool;
  {
    const std::lock_guard lock(prepare_lock);
    pool = pool_threads;
  }
  const TFlintThreads limit(static_cast<unsigned>(std::min<std::size_t>(threads, pool + 1)));
  Flint().mul_fft(r, a, static_cast<mp_size_t>(a_limbs), b, static_cast<mp_size_t>(b_limbs));
}

void LargeProduct(mpz_ptr r, mpz_srcptr a, mpz_srcptr b, unsigned threads) {
  const std::size_t a_limbs = mpz_size(a), b_limbs = mpz_size(b);
  if (!LargeProductUsesFft(a_limbs, b_limbs, threads)) {
    mpz_mul(r, a, b);
    return;
  }
  // The result in a number of its own, so that r may be an operand.
  Mpz product;
  mp_limb_t* limbs = mpz_limbs_write(product.get(), static_cast<mp_size_t>(a_limbs + b_limbs));
  LargeProductLimbs(limbs, mpz_limbs_read(a), a_limbs, mpz_limbs_read(b), b_limbs, threads);
  // mpz_limbs_finish drops the high zero limb the product may have.
  const auto size = static_cast<mp_size_t>(a_limbs + b_limbs);
  mpz_limbs_finish(product.get(), (mpz_sgn(a) < 0) != (mpz_sgn(b) < 0) ? -size : size);
  mpz_swap(r, product.get());
}

void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& task,
                   const unsigned* threads) {
  if (count == 0) return;
  std::vector<thread_pool_handle> handles;
  if (count > 1 && LargeProductHasFft()) {
    PrepareFlint();
    handles.resize(count - 1);
    handles.resize(static_cast<std::size_t>(
        Flint().request(Flint().pool, handles.data(), static_cast<slong>(count - 1))));
  }
  struct Job {
    const std::function<void(std::size_t)>* task;
    std::size_t index;
  };
  std::vector<Job> jobs(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    jobs[i] = {&task, i + 1};
    // The woken thread may wake threads-1 more of the pool for its own products.
    Flint().wake(
        Flint().pool, handles[i], static_cast<int>(std::max(threads[i + 1], 1u)) - 1,
        [](void* arg) {
          const Job* job = static_cast<const Job*>(arg);
          (*job->task)(job->index);
        },
        &jobs[i]);
  }
  // What no free thread took runs here, each after the other.
  task(0);
  for (std::size_t i = handles.size() + 1; i < count; ++i) task(i);
  for (const thread_pool_handle h : handles) {
    Flint().wait(Flint().pool, h);
    Flint().give_back(Flint().pool, h);
  }
}

std::size_t LargeProductPoolThreads() {
  if (!LargeProductHasFft()) return 0;
  PrepareFlint();
  const std::lock_guard lock(prepare_lock);
  return pool_threads;
}

}  // namespace exact_count
