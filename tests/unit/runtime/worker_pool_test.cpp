/*
 * Checks WorkerPool: its destructor runs every queued task, it starts threads up to its cap when
 * running tasks block, and tasks may spawn further tasks into the same pool. Each pool lives in an
 * inner block, so counts are read only after destruction has drained it.
 */
#include "runtime/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavro::runtime {
namespace {

TEST(WorkerPool, DestructionFinishesEveryQueuedTask) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(2);
    for (int i = 0; i < 100; ++i) pool.spawn([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 100);
}

// Threads start on demand; tasks that wait for each other need the pool to grow to its cap.
TEST(WorkerPool, GrowsToItsCapWhenTasksBlock) {
  // Each of cap tasks waits, for up to five seconds, until all cap have arrived. Every wait
  // succeeds only if cap threads run at once, so released must equal cap.
  for (unsigned cap : {1u, 3u, 6u}) {
    std::mutex m;
    std::condition_variable cv;
    unsigned arrived = 0;
    std::atomic<unsigned> released{0};
    {
      WorkerPool pool(cap);
      for (unsigned i = 0; i < cap; ++i)
        pool.spawn([&] {
          std::unique_lock lock(m);
          ++arrived;
          cv.notify_all();
          if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == cap; })) ++released;
        });
    }
    EXPECT_EQ(released.load(), cap) << "cap " << cap;
  }
}

TEST(WorkerPool, TasksSpawnedByTasksStillRun) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(2);
    for (int i = 0; i < 10; ++i)
      pool.spawn([&] {
        pool.spawn([&] { ++done; });
        ++done;
      });
  }
  // Ten outer tasks each count once and spawn one inner task that counts once: 10 plus 10 gives
  // 20.
  EXPECT_EQ(done.load(), 20);
}

}  // namespace
}  // namespace tavro::runtime
