#include "kalvor/exact_count/count_schedule.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "kalvor/exact_count/count_pipeline.h"
#include "kalvor/exact_count/task_pool.h"

namespace exact_count {

using tuning::kRangeLimbs;

namespace {

// The helper workers of a count, as tasks of the count's thread pool, which has an idle
// thread for each; waited for on every way out, and when the count is left by an
// exception, every pipeline is cancelled first.
class Helpers {
 public:
  Helpers(const std::vector<std::unique_ptr<Pipeline>>& pipelines, TaskPool& pool)
      : pipelines_(pipelines), group_(pool) {}
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() {
    if (started_ > 0) {
      for (const auto& pipeline : pipelines_) pipeline->Cancel();
    }
    try {
      Join();
    } catch (...) {  // the workers raise nothing; an error on its way out is the one that counts
    }
  }

  void Start(Pipeline& pipeline, std::size_t k) {
    ++started_;
    group_.Run([&pipeline, k] { pipeline.RunHelper(k); });
  }

  void Join() {
    group_.Wait();
    started_ = 0;
  }

 private:
  const std::vector<std::unique_ptr<Pipeline>>& pipelines_;
  TaskPool::Group group_;
  std::size_t started_ = 0;
};

}  // namespace

void ShareLimbs(std::size_t limbs, std::span<const std::uint32_t> paces,
                std::span<std::uint32_t> split) {
  const std::size_t workers = paces.size();
  const std::size_t sharing = std::clamp<std::size_t>(limbs / kRangeLimbs, 1, workers);
  // A pace is taken within half and twice the median of those measured, so that one tile
  // held up by the system neither starves a worker of limbs nor sways the others. Nothing
  // is allocated: this runs on the workers' threads, and there are few paces.
  std::uint32_t median = 0;
  std::size_t measured = 0;
  for (std::size_t k = 0; k < sharing; ++k) measured += paces[k] != 0 ? 1 : 0;
  for (std::size_t k = 0; k < sharing && median == 0; ++k) {
    if (paces[k] == 0) continue;
    std::size_t below = 0, up_to = 0;
    for (std::size_t j = 0; j < sharing; ++j) {
      if (paces[j] == 0) continue;
      below += paces[j] < paces[k] ? 1 : 0;
      up_to += paces[j] <= paces[k] ? 1 : 0;
    }
    if (2 * below <= measured && measured < 2 * up_to) median = paces[k];
  }
  const auto speed = [&](std::size_t k) {
    if (paces[k] == 0 || median == 0) return 1.0;
    return std::clamp(static_cast<double>(median) / paces[k], 0.5, 2.0);
  };
  double total = 0;
  for (std::size_t k = 0; k < sharing; ++k) total += speed(k);
  split[0] = 0;
  double before = 0;
  for (std::size_t k = 1; k < sharing; ++k) {
    before += speed(k - 1);
    const std::size_t bound =
        RoundUpToVectors(static_cast<std::size_t>(static_cast<double>(limbs) * before / total));
    split[k] =
        static_cast<std::uint32_t>(std::max<std::size_t>(bound, split[k - 1] + kVectorLimbs));
  }
  std::fill(split.begin() + static_cast<std::ptrdiff_t>(sharing), split.end(),
            std::numeric_limits<std::uint32_t>::max());
}

std::vector<std::size_t> WorkersPerRun(std::span<const ScheduleRun> runs, std::size_t threads) {
  std::size_t n = 0;
  for (const ScheduleRun& run : runs) n += run.word.size();
  const std::size_t workers = LetterByLetterThreads(n, 0, threads);
  if (workers < runs.size()) return std::vector<std::size_t>(runs.size(), 0);
  // One each, then the others one by one to the run that has the most limbs per worker.
  std::vector<std::size_t> share(runs.size(), 1);
  for (std::size_t given = runs.size(); given < workers; ++given) {
    std::size_t most = 0;
    for (std::size_t r = 1; r < runs.size(); ++r) {
      if (LimbsFor(runs[r].word.size()) * share[most] >
          LimbsFor(runs[most].word.size()) * share[r]) {
        most = r;
      }
    }
    ++share[most];
  }
  return share;
}

std::vector<FinalSlots> RunSchedules(
    std::span<const ScheduleRun> runs, StepKernels kernels, TaskPool& pool,
    const std::function<void(std::span<const std::size_t>)>& on_progress) {
  const std::vector<std::size_t> share = WorkersPerRun(runs, pool.Threads());
  const bool together = share[0] > 0;
  std::vector<std::unique_ptr<Pipeline>> pipelines;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::size_t workers = together ? share[r] : 1;
    pipelines.push_back(
        std::make_unique<Pipeline>(runs[r].word, *runs[r].plan, *runs[r].store, kernels, workers));
  }
  std::vector<std::size_t> letters(runs.size(), 0);
  const auto report = [&] {
    for (std::size_t r = 0; r < runs.size(); ++r) letters[r] = pipelines[r]->LettersDone();
    on_progress(letters);
  };
  // With several workers, the top one would otherwise take every first touch of the
  // numbers' pages as the count grows into them, and the others would wait for it (at
  // 10^6 letters over 255 on 8 threads, a fifth of the time); the pool's threads map
  // them beforehand, side by side.
  if (together && pool.Threads() > 1) {
    TaskPool::Group group(pool);
    for (const ScheduleRun& run : runs) {
      if (!run.store->Large()) continue;
      for (std::size_t part = 0; part < pool.Threads(); ++part) {
        group.Run([&run, part, &pool] { run.store->Populate(part, pool.Threads()); });
      }
    }
    group.Wait();
  }
  {
    Helpers helpers(pipelines, pool);
    // Worker 0 of the first run is the calling thread; every other worker is a task, which
    // one of the pool's idle threads takes at once. With fewer threads than runs, the runs
    // go one after another on the calling thread.
    for (std::size_t r = 0; r < runs.size() && together; ++r) {
      for (std::size_t k = r == 0 ? 1 : 0; k < share[r]; ++k) helpers.Start(*pipelines[r], k);
    }
    for (const auto& pipeline : pipelines) pipeline->Begin();
    pipelines[0]->RunFirst(report);
    for (std::size_t r = 1; r < runs.size(); ++r) {
      if (!together) {
        pipelines[r]->RunFirst(report);
      } else if (!pipelines[r]->Follow(report)) {
        break;  // cancelled: only an error on this thread cancels, and it is on its way out
      }
    }
    helpers.Join();
  }
  std::vector<FinalSlots> slots;
  for (const auto& pipeline : pipelines) slots.push_back(pipeline->Final());
  return slots;
}

}  // namespace exact_count
