#pragma once
// GTK and WebKit are touched only on the main thread. Other threads post work to it.
#include <functional>
#include <future>
#include <optional>
#include <memory>
#include <type_traits>

#include "support/result.h"
#include "support/thread_role.h"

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
// Fails with kLoopClosedText when the post is refused, kNoAnswerText when the task was
// dropped unanswered.
inline constexpr char kLoopClosedText[] = "the event loop has been closed";
inline constexpr char kNoAnswerText[] = "failed to receive message from webview";
template <class F, class T = std::invoke_result_t<F>>
Result<T> call_on_main(F&& fn) {
  if (on_main_thread()) return Result<T>(fn());
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  // The task holds the only reference, so dropping it unrun breaks the promise.
  if (!post_to_main([promise = std::move(promise), fn = std::forward<F>(fn)]() mutable { promise->set_value(fn()); }))
    return fail(kLoopClosedText);
  try {
    return Result<T>(future.get());
  } catch (const std::future_error&) {
    return fail(kNoAnswerText);  // the task was destroyed without running
  }
}

// The same, for callers that only care whether an answer came.
template <class F, class T = std::invoke_result_t<F>>
std::optional<T> query_on_main(F&& fn) {
  Result<T> answer = call_on_main(std::forward<F>(fn));
  if (!answer) return std::nullopt;
  return std::optional<T>(std::move(answer).value());
}

}  // namespace tavro::runtime
