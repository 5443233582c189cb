/*
 * Runs tasks on threads that start lazily and are kept until destruction. spawn and loop share the
 * queue, idle_ and stopping_ under mutex_, and the destructor sets stopping_ and then joins each
 * thread.
 */
#include "runtime/worker_pool.h"

#include <algorithm>

namespace tavro::runtime {

// Threads start on demand: most runs need few of them, and none belongs on the start path.
WorkerPool::WorkerPool(unsigned threads)
    : max_threads_(threads != 0 ? threads : std::max(2u, std::thread::hardware_concurrency())) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // A thread starts only when queued tasks outnumber waiting threads and max_threads_ allows one
    // more; with 2 idle and 3 queued, one more starts.
    if (queue_.size() > idle_ && threads_.size() < max_threads_)
      threads_.emplace_back([this] { loop(); });
  }
  ready_.notify_one();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      // The queue can be empty here only when stopping_ woke the worker, so workers drain every
      // queued task before they exit.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace tavro::runtime
