#include "runtime/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace tavro::runtime {
namespace {

// The first task holds the queue while the rest are posted. The pool hands out work in
// the order it got it, so once three tasks spawned on it afterwards run side by side on the
// other threads, any task the queue let out early has started already.
TEST(SerialQueue, RunsTasksOneAtATimeInPostingOrder) {
  std::vector<int> order;
  std::atomic<int> running{0}, overlap{0};
  std::promise<void> first_started, gate, last;
  std::shared_future<void> opened = gate.get_future().share();
  // Outlives the pool: a thread may still be inside arrive_and_wait when the wait here ends.
  std::latch others(3);
  {
    WorkerPool pool(4);
    SerialQueue queue(pool);
    auto task = [&](int i) {
      return [&, i] {
        if (++running > 1) ++overlap;
        if (i == 0) {
          first_started.set_value();
          opened.wait();
        }
        order.push_back(i);
        --running;
        if (i == 39) last.set_value();
      };
    };
    queue.post(task(0));
    first_started.get_future().wait();
    // Posted from several threads in turn, each post after the previous returned.
    for (int i = 1; i < 40; ++i) std::thread([&, i] { queue.post(task(i)); }).join();
    for (int n = 0; n < 3; ++n) pool.spawn([&] { others.arrive_and_wait(); });
    others.wait();
    gate.set_value();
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

// The queue drains and starts again when a task arrives after it ran empty. With one pool
// thread, a task spawned on the pool after the queue's runs once the queue has let go.
TEST(SerialQueue, StartsAgainAfterRunningEmpty) {
  WorkerPool pool(1);
  SerialQueue queue(pool);
  for (int round = 0; round < 3; ++round) {
    std::promise<int> done;
    queue.post([&, round] { done.set_value(round); });
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready) << round;
    EXPECT_EQ(f.get(), round);
    std::promise<void> emptied;
    pool.spawn([&] { emptied.set_value(); });
    ASSERT_EQ(emptied.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready) << round;
  }
}

// A caller runs its task in place only when nothing is queued or running. With one pool
// thread, a task spawned on the pool after the queue's runs once the queue has let go.
TEST(SerialQueue, RunsInPlaceOnlyWhenNothingWaits) {
  WorkerPool pool(1);
  SerialQueue queue(pool);
  std::thread::id ran_on;
  EXPECT_TRUE(queue.run_now_if_idle([&] { ran_on = std::this_thread::get_id(); }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  std::promise<void> started, gate;
  queue.post([&] {
    started.set_value();
    gate.get_future().wait();
  });
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  bool ran = false;
  EXPECT_FALSE(queue.run_now_if_idle([&] { ran = true; }));
  EXPECT_FALSE(ran);
  gate.set_value();
  std::promise<void> emptied;
  pool.spawn([&] { emptied.set_value(); });
  ASSERT_EQ(emptied.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(queue.run_now_if_idle([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

// What is posted while a task runs in place waits for it, then runs on the pool in order,
// also when the task in place throws.
TEST(SerialQueue, PostsDuringAnInPlaceRunWaitForIt) {
  for (bool throws : {false, true}) {
    WorkerPool pool(1);
    SerialQueue queue(pool);
    std::vector<int> order;
    std::promise<void> last;
    auto in_place = [&] {
      std::thread([&] { queue.post([&] { order.push_back(1); }); }).join();
      queue.post([&] {
        order.push_back(2);
        last.set_value();
      });
      // Had the posts started the queue, its drain would be on the one pool thread
      // before this.
      std::promise<void> reached;
      pool.spawn([&] { reached.set_value(); });
      reached.get_future().wait();
      order.push_back(0);
      if (throws) throw std::runtime_error("boom");
    };
    if (throws) {
      EXPECT_THROW(queue.run_now_if_idle(in_place), std::runtime_error);
    } else {
      EXPECT_TRUE(queue.run_now_if_idle(in_place));
    }
    ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready) << throws;
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2})) << throws;
  }
}

TEST(SerialQueues, LabelsHaveQueuesOfTheirOwnThatRunSideBySide) {
  WorkerPool pool(4);
  SerialQueues queues;
  auto a = queues.for_label(pool, "a");
  EXPECT_EQ(a, queues.for_label(pool, "a"));
  auto b = queues.for_label(pool, "b");
  ASSERT_NE(a, b);

  // a's task waits until b's has run: with one queue for both it would give up.
  std::atomic<bool> b_ran{false}, a_saw_b{false};
  std::promise<void> a_done;
  a->post([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!b_ran && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    a_saw_b = b_ran.load();
    a_done.set_value();
  });
  b->post([&] { b_ran = true; });
  ASSERT_EQ(a_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(a_saw_b);
}

// A service's queues may go before the work posted to them has run.
TEST(SerialQueues, TasksOutliveTheQueuesTheyWerePostedTo) {
  std::vector<int> order;
  {
    WorkerPool pool(2);
    auto queues = std::make_unique<SerialQueues>();
    auto queue = queues->for_label(pool, "main");
    for (int i = 0; i < 50; ++i) queue->post([&, i] { order.push_back(i); });
    queue.reset();
    queues.reset();
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
}

}  // namespace
}  // namespace tavro::runtime
