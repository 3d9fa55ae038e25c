#include "kalvor/exact_count/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace exact_count {
namespace {

using std::chrono::steady_clock;

// Spins until `done` or `seconds` have passed; whether it came.
bool Await(const std::atomic<bool>& done, double seconds) {
  const auto until = steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done && steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done;
}

// A thread waiting for its group holds what its work holds (a node of the tree combining):
// it must not take another branch's task meanwhile, which the memory need does not count.
// Two threads: one runs the branch, which waits for a task the other runs; that task
// queues another branch's task and gives it a second to start. A waiting thread that ran
// any task would run it inside the branch's wait.
TEST(TaskPool, AWaitingThreadRunsNoTaskOfAnotherBranch) {
  TaskPool pool(2, nullptr);
  ASSERT_EQ(pool.Threads(), 2u);
  std::atomic<bool> in_wait{false};
  std::atomic<std::thread::id> waiting;
  std::atomic<bool> other_ran{false};
  std::atomic<bool> other_ran_in_wait{false};
  std::atomic<bool> inner_started{false};
  TaskPool::Group outer(pool);
  outer.Run([&] {
    TaskPool::Group branch(pool);
    branch.Run([&] {
      inner_started = true;
      outer.Run([&] {
        other_ran_in_wait = in_wait && std::this_thread::get_id() == waiting.load();
        other_ran = true;
      });
      Await(other_ran, 1.0);
    });
    ASSERT_TRUE(Await(inner_started, 30.0));  // taken by the other thread, not by this one
    waiting = std::this_thread::get_id();
    in_wait = true;
    branch.Wait();
    in_wait = false;
  });
  outer.Wait();
  EXPECT_TRUE(other_ran);
  EXPECT_FALSE(other_ran_in_wait);
}

// It still runs the tasks of groups made inside its own group's tasks: two tasks that
// meet each other run at once although the only other thread waits for their group's
// parent. On one thread, nested groups are all run by their waits.
TEST(TaskPool, AWaitingThreadRunsTasksOfGroupsMadeInsideItsOwn) {
  TaskPool pool(2, nullptr);
  ASSERT_EQ(pool.Threads(), 2u);
  std::atomic<int> arrived{0};
  std::atomic<bool> met{false};
  const auto meet = [&] {
    if (++arrived == 2) met = true;
    Await(met, 30.0);
  };
  TaskPool::Group outer(pool);
  outer.Run([&] {
    TaskPool::Group inner(pool);
    inner.Run(meet);
    inner.Run(meet);
    inner.Wait();
  });
  outer.Wait();
  EXPECT_TRUE(met);

  TaskPool alone(1, nullptr);
  std::atomic<int> leaves{0};
  TaskPool::Group top(alone);
  for (int i = 0; i < 3; ++i) {
    top.Run([&] {
      TaskPool::Group middle(alone);
      for (int j = 0; j < 3; ++j) {
        middle.Run([&] {
          TaskPool::Group bottom(alone);
          for (int k = 0; k < 3; ++k) bottom.Run([&] { ++leaves; });
        });
      }
    });
  }
  top.Wait();
  EXPECT_EQ(leaves, 27);
}

}  // namespace
}  // namespace exact_count
