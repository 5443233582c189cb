/*
 * Serialises tasks per queue through a shared State that holds the pending tasks and a draining
 * flag. Whoever flips draining from false to true owns the queue, and either spawns a pool job
 * that drains it or runs one task in place. Pool jobs capture the State pointer, which keeps it
 * alive after the queue object goes away.
 */
#include "runtime/serial_queue.h"

namespace tavro::runtime {

void SerialQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    // Whoever set draining will reach this task.
    if (state_->draining) return;
    state_->draining = true;
  }
  pool_.spawn([state = state_] { drain(state); });
}

bool SerialQueue::run_now_if_idle(const std::function<void()>& task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->draining) return false;  // a drain is under way whenever tasks wait
    state_->draining = true;
  }
  try {
    task();
  } catch (...) {
    // Without releasing, draining would stay true and later posts would queue but never run.
    release();
    throw;
  }
  release();
  return true;
}

void SerialQueue::release() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->tasks.empty()) {
      state_->draining = false;
      return;
    }
  }
  pool_.spawn([state = state_] { drain(state); });
}

void SerialQueue::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(state->mutex);
      if (state->tasks.empty()) {
        state->draining = false;
        return;
      }
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    // One failing task must not stall the ones behind it.
    try {
      task();
    } catch (...) {
    }
  }
}

std::shared_ptr<SerialQueue> SerialQueues::for_label(WorkerPool& pool, std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = queues_.find(label);
  if (found != queues_.end()) return found->second;
  auto queue = std::make_shared<SerialQueue>(pool);
  queues_.emplace(std::string(label), queue);
  return queue;
}

}  // namespace tavro::runtime
