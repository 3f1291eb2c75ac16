// The request threads: blocked tasks never keep a new one waiting while the limit allows another
// thread, the limit holds, added threads go away when idle, and Stop drops what has not started.
#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Tasks that block until the test opens the latch.
class Latch {
 public:
  // Counts itself in before it blocks, so WaitForWaiting can tell how many tasks hold a thread.
  // The predicate makes a call that comes after Open return at once.
  void Wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // Blocked tasks and WaitForWaiting share this condition variable, so all are woken: a single
    // notification could go to another blocked task and be lost.
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitForWaiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
  }
  int Waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Polls every 5 ms for up to ten seconds. It serves state such as the pool's counters, which
// offers the test nothing to wait on.
template <class Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(WorkerPoolTest, BlockedTasksDoNotKeepANewOneWaiting) {
  // The 30 s linger outlasts the ten-second waits, so no added thread ends while the test is
  // counting.
  http::WorkerPool pool(2, 8, 30s);
  Latch latch;
  for (int i = 0; i < 4; ++i) pool.Post([&] { latch.Wait(); });
  ASSERT_TRUE(latch.WaitForWaiting(4)) << "all four run at once on added threads";
  std::atomic<bool> ran{false};
  pool.Post([&] { ran = true; });
  EXPECT_TRUE(Eventually([&] { return ran.load(); }));
  // Four blocked tasks and the quick one make five threads, from a core of two.
  EXPECT_EQ(pool.Peak(), 5u);
  latch.Open();
}

TEST(WorkerPoolTest, NeverMoreThreadsThanTheLimit) {
  http::WorkerPool pool(1, 3, 30s);
  Latch latch;
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) {
    pool.Post([&] {
      latch.Wait();
      ++done;
    });
  }
  ASSERT_TRUE(latch.WaitForWaiting(3));
  // WaitForWaiting only proves at least three; this checks that no fourth task has started.
  EXPECT_EQ(latch.Waiting(), 3) << "the other two wait for a thread";
  EXPECT_EQ(pool.Threads(), 3u);
  latch.Open();
  EXPECT_TRUE(Eventually([&] { return done.load() == 5; }));
  EXPECT_EQ(pool.Peak(), 3u);
}

TEST(WorkerPoolTest, AddedThreadsEndAfterLingeringAndTheCoreStays) {
  http::WorkerPool pool(1, 4, 50ms);
  Latch latch;
  for (int i = 0; i < 4; ++i) pool.Post([&] { latch.Wait(); });
  ASSERT_TRUE(latch.WaitForWaiting(4));
  latch.Open();
  // With a 50 ms linger the three added threads end and the single core thread is left.
  EXPECT_TRUE(Eventually([&] { return pool.Threads() == 1; }));
  // The one that stays still serves.
  std::atomic<bool> ran{false};
  pool.Post([&] { ran = true; });
  EXPECT_TRUE(Eventually([&] { return ran.load(); }));
}

TEST(WorkerPoolTest, StopWaitsForRunningTasksAndDropsWaitingOnes) {
  http::WorkerPool pool(1, 1, 30s);
  Latch latch;
  std::atomic<bool> first_done{false};
  std::atomic<bool> second_ran{false};
  pool.Post([&] {
    latch.Wait();
    first_done = true;
  });
  pool.Post([&] { second_ran = true; });
  ASSERT_TRUE(latch.WaitForWaiting(1));
  ASSERT_EQ(pool.Waiting(), 1u);
  // Stop waits for the task that the latch holds, so it runs on its own thread; called here it
  // would never reach Open.
  std::thread stopper([&] { pool.Stop(); });
  ASSERT_TRUE(Eventually([&] { return pool.Waiting() == 0; })) << "Stop drops it at once";
  latch.Open();
  stopper.join();
  // Set before the join returned, which shows that Stop waited for the running task.
  EXPECT_TRUE(first_done);
  EXPECT_FALSE(second_ran);
  EXPECT_EQ(pool.Threads(), 0u);
  pool.Post([&] { second_ran = true; });  // refused after Stop
  EXPECT_FALSE(second_ran);
}

}  // namespace
