#pragma once
// Tasks for a fixed set of threads, for the counts that split their work into parts of
// very different sizes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace exact_count {

// Tasks for a fixed set of threads; a thread that waits for its group's tasks runs queued
// ones of that group meanwhile, or of groups made inside its tasks, so nested waits never
// block the pool. It runs no other: a thread that waits holds what its own work holds
// (a node of the product tree in its combining step), and running another branch's task
// meanwhile would hold both at once, which the memory need does not count; idle threads
// take those. The calling thread is one of the threads; while it waits it calls
// `on_caller_wait` now and then.
class TaskPool {
 public:
  class Group;

  // Starts up to `threads` − 1 threads beside the calling one; fewer when the system
  // refuses more.
  TaskPool(std::size_t threads, std::function<void()> on_caller_wait);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();
  std::size_t Threads() const { return workers_.size() + 1; }
  bool OnCaller() const { return std::this_thread::get_id() == caller_; }

  // Threads of the pool that wait with nothing to run, lent to work that can use more
  // threads than its share (a product on FLINT's threads) while they wait: near the top of
  // the tree one branch is done long before another, whose share would leave them idle.
  // Lent threads still take the next task that comes; they are only counted.
  class Loan {
   public:
    Loan(TaskPool& pool, std::size_t most);
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    ~Loan();
    std::size_t Threads() const { return threads_; }

   private:
    TaskPool& pool_;
    std::size_t threads_;
  };

 private:
  struct Task {
    Group* group;
    std::function<void()> run;
  };

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      RunLatest(lock);
    }
  }
  void RunLatest(std::unique_lock<std::mutex>& lock) { Run(lock, queue_.size() - 1); }
  void Run(std::unique_lock<std::mutex>& lock, std::size_t at);
  // The latest queued task that a thread waiting for `group` may run (one of its own or of
  // a group made inside one of its tasks); queue_.size() when there is none.
  std::size_t LatestFor(const Group& group) const;
  void Notify() {
    if (waiting_ > 0) {
      wake_.notify_all();  // a waiting thread woken for a task it may not run would keep it
    } else {
      wake_.notify_one();
    }
  }

  // The group of the task this thread runs now, the parent of the groups it makes.
  static thread_local const Group* running_;

  std::thread::id caller_;
  std::function<void()> on_caller_wait_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stop_ = false;
  std::size_t idle_ = 0;     // threads waiting with nothing to run
  std::size_t lent_ = 0;     // of those, lent out
  std::size_t waiting_ = 0;  // threads in Group::Wait, asleep
  std::vector<std::thread> workers_;
};

class TaskPool::Group {
 public:
  // A group made inside a task belongs to that task's group: threads waiting for that one
  // may run its tasks too. It lives no longer than the task it is made in.
  // (Made in task_pool.cpp, beside the thread-local it reads: read inline from other
  // files, the sanitizers' build found its address null.)
  explicit Group(TaskPool& pool);
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group() {
    try {
      Wait();
    } catch (...) {  // an error already on its way out is the one that counts
    }
  }

  void Run(std::function<void()> task) {
    {
      std::lock_guard lock(pool_.mutex_);
      ++pending_;
      pool_.queue_.push_back({this, std::move(task)});
      pool_.Notify();
    }
  }

  // Returns when all tasks of the group are done; raises the first error one of them raised.
  void Wait();

 private:
  friend class TaskPool;
  TaskPool& pool_;
  const Group* parent_;
  std::size_t pending_ = 0;  // guarded by the pool's mutex
  std::exception_ptr error_;
};

}  // namespace exact_count
