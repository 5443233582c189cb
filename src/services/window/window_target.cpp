/*
 * Resolves a command's target window or web view from its optional label and runs operations on it
 * on the main thread. on_main_with serves both kinds of target. It posts `op` through
 * call_on_main, and before running `op` it checks that the window is not destroyed, or that the
 * web view still has its WebKit view. If that check fails it answers the matching not-found text.
 * A failure of the hop itself is prefixed with "runtime error: ".
 */
#include "services/window/window_target.h"

#include "bridge/arguments.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"

namespace tavro::services {
namespace {

constexpr char kWindowNotFound[] = "window not found";
constexpr char kWebviewNotFound[] = "webview not found";
constexpr char kRuntimeError[] = "runtime error: ";

template <class Target>
Result<Json> on_main_with(std::shared_ptr<Target> target, std::function<Result<Json>(Target&)> op,
                          const char* gone_text) {
  auto answer = runtime::call_on_main([target = std::move(target), op = std::move(op), gone_text]() -> Result<Json> {
    if constexpr (std::is_same_v<Target, runtime::Window>) {
      if (target->destroyed()) return fail(gone_text);
    } else {
      if (!target->webkit()) return fail(gone_text);
    }
    return op(*target);
  });
  // Only a failure of the hop is prefixed. A failure from `op` or from the not-found check passes
  // through unchanged inside the answer.
  if (!answer) return fail(kRuntimeError + answer.error());
  return std::move(answer).value();
}

}  // namespace

Result<std::string> read_label(const runtime::CommandCall& call) {
  auto label = bridge::read_optional_argument<std::string>(call, "label");
  if (!label) return fail(label.error());
  // An absent argument and a null argument both give "".
  return label->value_or("");
}

Result<std::shared_ptr<runtime::Window>> find_target_window(const runtime::CommandCall& call,
                                                            const std::string& label) {
  // An empty label means the window that holds the calling web view.
  auto window = call.app.window(label.empty() ? call.webview->window_label() : label);
  if (!window) return fail(kWindowNotFound);
  return window;
}

Result<std::shared_ptr<runtime::Window>> resolve_target_window(const runtime::CommandCall& call) {
  auto label = read_label(call);
  if (!label) return fail(label.error());
  return find_target_window(call, *label);
}

Result<std::shared_ptr<runtime::WebView>> resolve_target_webview(const runtime::CommandCall& call) {
  auto label = read_label(call);
  if (!label) return fail(label.error());
  // An empty label means the calling web view itself, with no lookup.
  if (label->empty()) return call.webview;
  auto view = call.app.webview(*label);
  if (!view) return fail(kWebviewNotFound);
  return view;
}

Result<Json> on_window(std::shared_ptr<runtime::Window> window, std::function<Result<Json>(runtime::Window&)> op) {
  return on_main_with(std::move(window), std::move(op), kWindowNotFound);
}

Result<Json> on_webview(std::shared_ptr<runtime::WebView> view, std::function<Result<Json>(runtime::WebView&)> op) {
  return on_main_with(std::move(view), std::move(op), kWebviewNotFound);
}

}  // namespace tavro::services
