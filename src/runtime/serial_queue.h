#pragma once
// Tasks run one after another, in the order posted, on the worker pool: at most one pool
// thread is busy with them at a time, and none while the queue is empty. A caller with
// nothing ahead of it may run its task on its own thread instead (run_now_if_idle).
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/worker_pool.h"

namespace tavro::runtime {

class SerialQueue {
 public:
  explicit SerialQueue(WorkerPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

  // Any thread.
  void post(std::function<void()> task);
  // Runs `task` here and now when nothing is queued or running, holding back what is
  // posted meanwhile until it returns; false, running nothing, otherwise. What `task`
  // throws reaches the caller.
  bool run_now_if_idle(const std::function<void()>& task);

 private:
  struct State {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool draining = false;
  };
  static void drain(const std::shared_ptr<State>& state);
  // Lets go of the queue after a task run in place, handing what came meanwhile to the pool.
  void release();
  WorkerPool& pool_;
  std::shared_ptr<State> state_;
};

// One queue per label (a web view's), made on first use. Any thread.
class SerialQueues {
 public:
  std::shared_ptr<SerialQueue> for_label(WorkerPool& pool, std::string_view label);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SerialQueue>, std::less<>> queues_;
};

}  // namespace tavro::runtime
