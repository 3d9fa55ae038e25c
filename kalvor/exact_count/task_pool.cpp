/*
 * Runs queued tasks on a fixed set of threads, with one mutex and one condition variable for new
 * tasks, finished tasks and the stop. Workers and threads in a group's Wait both take tasks
 * through Run, which gives up the lock while the task runs. Wait takes only tasks whose chain of
 * parent groups, recorded through running_, reaches its own group.
 */
#include "kalvor/exact_count/task_pool.h"

#include <algorithm>
#include <optional>
#include <utility>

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
    // Workers leave only once the queue is empty, so tasks still queued run before the joins
    // return.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

TaskPool::Loan::Loan(TaskPool& pool, std::size_t most) : pool_(pool), threads_(0) {
  if (most == 0) return;
  std::lock_guard lock(pool_.mutex_);
  // Lent threads still take tasks, so idle_ can fall below lent_: 3 idle and 2 lent leave 1, 1
  // idle and 2 lent leave 0 instead of wrapping round.
  const std::size_t free = pool_.idle_ > pool_.lent_ ? pool_.idle_ - pool_.lent_ : 0;
  threads_ = std::min(free, most);
  pool_.lent_ += threads_;
}

TaskPool::Loan::~Loan() {
  if (threads_ == 0) return;
  std::lock_guard lock(pool_.mutex_);
  pool_.lent_ -= threads_;
}

thread_local const TaskPool::Group* TaskPool::running_ = nullptr;

TaskPool::Group::Group(TaskPool& pool) : pool_(pool), parent_(TaskPool::running_) {}

std::size_t TaskPool::LatestFor(const Group& group) const {
  for (std::size_t at = queue_.size(); at-- > 0;) {
    for (const Group* g = queue_[at].group; g != nullptr; g = g->parent_) {
      if (g == &group) return at;
    }
  }
  return queue_.size();
}

void TaskPool::Run(std::unique_lock<std::mutex>& lock, std::size_t at) {
  Task task = std::move(queue_[at]);
  queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(at));
  lock.unlock();
  const Group* const outer = std::exchange(running_, task.group);
  std::exception_ptr error;
  try {
    task.run();
  } catch (...) {
    error = std::current_exception();
  }
  running_ = outer;
  lock.lock();
  if (error && !task.group->error_) task.group->error_ = error;
  // Once this reaches 0 and the lock is free, the waiter may destroy the group.
  --task.group->pending_;
  wake_.notify_all();
}

void TaskPool::Group::Wait() {
  std::unique_lock lock(pool_.mutex_);
  while (pending_ > 0) {
    if (const std::size_t at = pool_.LatestFor(*this); at < pool_.queue_.size()) {
      pool_.Run(lock, at);
      continue;
    }
    if (pool_.OnCaller()) {
      lock.unlock();
      if (pool_.on_caller_wait_) pool_.on_caller_wait_();
      lock.lock();
      // Tasks may have come or ended while the lock was free, their wake-up missed.
      if (pending_ == 0 || pool_.LatestFor(*this) < pool_.queue_.size()) continue;
    }
    ++pool_.idle_;
    ++pool_.waiting_;
    if (pool_.OnCaller()) {
      pool_.wake_.wait_for(lock, std::chrono::milliseconds(20));
    } else {
      pool_.wake_.wait(lock);
    }
    --pool_.waiting_;
    --pool_.idle_;
  }
  // Cleared, so that the destructor's Wait doesn't raise it again.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

}  // namespace exact_count
