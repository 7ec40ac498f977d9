// The pool's lanes: a lane runs at most the pool's thread count at a time, in order, and other lanes go on
// meanwhile on threads added for them, which leave once idle.
#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

using namespace std::chrono_literals;

TEST(TaskPool, ALaneAtItsLimitWaitsInOrderWhileOtherLanesGoOn) {
  TaskPool pool("test", 2, 50ms);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::mutex mutex;
  std::vector<int> started;
  std::atomic<int> running{0}, most{0};
  for (int i = 0; i < 6; ++i) {
    pool.spawn("slow", [&, i, gate] {
      {
        std::lock_guard<std::mutex> held(mutex);
        started.push_back(i);
      }
      int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      gate.wait();
      --running;
    });
  }
  auto started_count = [&] {
    std::lock_guard<std::mutex> held(mutex);
    return started.size();
  };
  for (int i = 0; i < 1500 && started_count() < 2; ++i) std::this_thread::sleep_for(20ms);
  // Both threads are taken by the slow lane; each other lane still gets a thread at once.
  std::promise<void> quick, unnamed;
  pool.spawn("quick", [&] { quick.set_value(); });
  pool.spawn([&] { unnamed.set_value(); });
  const bool quick_ran = quick.get_future().wait_for(30s) == std::future_status::ready;
  const bool unnamed_ran = unnamed.get_future().wait_for(30s) == std::future_status::ready;
  EXPECT_EQ(started_count(), 2u);
  open.set_value();
  EXPECT_TRUE(quick_ran);
  EXPECT_TRUE(unnamed_ran);
  pool.drain();
  // The first two ran side by side; the others waited their turn behind them.
  ASSERT_EQ(started.size(), 6u);
  std::sort(started.begin(), started.begin() + 2);
  std::sort(started.begin() + 2, started.end());
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(most.load(), 2);
  // The threads added for the other lanes leave once idle; the pool's own stay.
  for (int i = 0; i < 200 && pool.thread_count() > 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pool.thread_count(), 2u);
  std::atomic<int> after{0};
  for (int i = 0; i < 10; ++i) pool.spawn("slow", [&] { ++after; });
  pool.drain();
  EXPECT_EQ(after.load(), 10);
}
