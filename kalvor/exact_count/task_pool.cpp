#include "kalvor/exact_count/task_pool.h"

#include <algorithm>
#include <optional>

#include "platform/threads.h"

namespace exact_count {

TaskPool::TaskPool(std::size_t threads, std::function<void()> on_caller_wait)
    : caller_(std::this_thread::get_id()), on_caller_wait_(std::move(on_caller_wait)) {
  for (std::size_t t = 1; t < threads; ++t) {
    std::optional<std::thread> worker = platform::TryStartThread([this] { Work(); });
    if (!worker) break;  // go on with the threads there are
    workers_.push_back(std::move(*worker));
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

TaskPool::Loan::Loan(TaskPool& pool, std::size_t most) : pool_(pool), threads_(0) {
  if (most == 0) return;
  std::lock_guard lock(pool_.mutex_);
  const std::size_t free = pool_.idle_ > pool_.lent_ ? pool_.idle_ - pool_.lent_ : 0;
  threads_ = std::min(free, most);
  pool_.lent_ += threads_;
}

TaskPool::Loan::~Loan() {
  if (threads_ == 0) return;
  std::lock_guard lock(pool_.mutex_);
  pool_.lent_ -= threads_;
}

void TaskPool::RunLatest(std::unique_lock<std::mutex>& lock) {
  Task task = std::move(queue_.back());
  queue_.pop_back();
  lock.unlock();
  std::exception_ptr error;
  try {
    task.run();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error && !task.group->error_) task.group->error_ = error;
  --task.group->pending_;
  wake_.notify_all();
}

}  // namespace exact_count
