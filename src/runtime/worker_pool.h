#pragma once
// Threads for asynchronous commands and other blocking work. Tasks run in any order.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro::runtime {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);  // at most; 0: one per core, at least 2
  ~WorkerPool();                              // finishes queued tasks, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  unsigned max_threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tavro::runtime
