#pragma once
// GTK and WebKit are touched only on the main thread. Other threads post work to it.
#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace tavro::runtime {

// Records the calling thread as the main thread and accepts posts again. Called once,
// first thing in start-up (App::run repeats it).
void init_main_thread();
bool on_main_thread();
// Once the loop has ended: later posts are refused and queued tasks are dropped unrun,
// so a thread waiting in query_on_main gets nullopt instead of hanging.
void close_main_thread();

// Queues `fn` on the default GLib main context; never runs it inline. False once the
// loop has shut down (the task is dropped).
bool post_to_main(std::function<void()> fn);

// A request: runs at once on the main thread, otherwise posts and returns without waiting.
bool run_on_main(std::function<void()> fn);

// A query: runs at once on the main thread, otherwise posts and waits for the answer.
// nullopt when the task could not be delivered or was dropped unanswered.
template <class F, class T = std::invoke_result_t<F>>
std::optional<T> query_on_main(F&& fn) {
  if (on_main_thread()) return std::optional<T>(fn());
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  if (!post_to_main([promise, fn = std::forward<F>(fn)]() mutable { promise->set_value(fn()); }))
    return std::nullopt;
  try {
    return std::optional<T>(future.get());
  } catch (const std::future_error&) {
    return std::nullopt;  // the task was destroyed without running
  }
}

}  // namespace tavro::runtime
