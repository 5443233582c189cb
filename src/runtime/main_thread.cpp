#include "runtime/main_thread.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "support/thread_role.h"

namespace tavro::runtime {
namespace {

// Posted tasks wait here, in order, until the main context dispatches the wake-up source.
// Closing drops them: a waiting query then sees its promise broken instead of hanging.
struct TaskQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool closed = false;
  bool wake_pending = false;
};

TaskQueue& queue() {
  static TaskQueue* q = new TaskQueue;  // never destroyed: workers may post during exit
  return *q;
}

// Runs the tasks queued so far; later posts get a new wake-up, so a task that keeps
// posting cannot starve the other sources of the loop.
gboolean drain(gpointer) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue().mutex);
    batch.swap(queue().tasks);
    queue().wake_pending = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace

void init_main_thread() {
  support::mark_main_thread();
  std::lock_guard lock(queue().mutex);
  queue().closed = false;
}

bool on_main_thread() { return support::on_main_thread(); }

void close_main_thread() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue().mutex);
    queue().closed = true;
    dropped.swap(queue().tasks);
  }
  // Destroyed outside the lock: a task's captures may post again.
}

bool post_to_main(std::function<void()> fn) {
  auto& q = queue();
  bool wake;
  {
    std::lock_guard lock(q.mutex);
    if (q.closed) return false;
    q.tasks.push_back(std::move(fn));
    wake = !q.wake_pending;
    q.wake_pending = true;
  }
  // Always a source, never g_main_context_invoke: that would run the task inline on a
  // worker whenever nobody holds the context yet.
  if (wake) g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  return true;
}

bool run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return true;
  }
  return post_to_main(std::move(fn));
}

}  // namespace tavro::runtime
