#include "runtime/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace tavro::runtime {
namespace {

TEST(SerialQueue, RunsTasksOneAtATimeInPostingOrder) {
  std::vector<int> order;
  std::atomic<int> running{0}, overlap{0};
  std::promise<void> last;
  {
    WorkerPool pool(4);
    SerialQueue queue(pool);
    // Posted from several threads in turn, each post after the previous returned.
    for (int i = 0; i < 40; ++i) {
      std::thread([&, i] {
        queue.post([&, i] {
          if (++running > 1) ++overlap;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          order.push_back(i);
          --running;
          if (i == 39) last.set_value();
        });
      }).join();
    }
    ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  EXPECT_EQ(overlap.load(), 0);
  ASSERT_EQ(order.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(order[size_t(i)], i);
}

TEST(SerialQueue, TaskThatThrowsDoesNotStallTheRest) {
  std::promise<void> after;
  WorkerPool pool(2);
  SerialQueue queue(pool);
  queue.post([] { throw std::runtime_error("boom"); });
  queue.post([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// The queue drains and starts again when a task arrives after it ran empty.
TEST(SerialQueue, StartsAgainAfterRunningEmpty) {
  WorkerPool pool(2);
  SerialQueue queue(pool);
  for (int round = 0; round < 3; ++round) {
    std::promise<int> done;
    queue.post([&, round] { done.set_value(round); });
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready) << round;
    EXPECT_EQ(f.get(), round);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace
}  // namespace tavro::runtime
