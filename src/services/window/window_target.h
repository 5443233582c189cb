#pragma once
// Which window or web view a command acts on, and the hop to the main thread that every
// desktop operation takes.
#include <functional>
#include <memory>

#include "runtime/command.h"
#include "runtime/window.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::services {

// The optional `label` argument; "" when absent or null.
Result<std::string> read_label(const runtime::CommandCall& call);
// "" is the caller's own window. Rejects "window not found".
Result<std::shared_ptr<runtime::Window>> find_target_window(const runtime::CommandCall& call,
                                                            const std::string& label);
// Both, for commands whose only argument is the label.
Result<std::shared_ptr<runtime::Window>> resolve_target_window(const runtime::CommandCall& call);
// The same for web views: "webview not found".
Result<std::shared_ptr<runtime::WebView>> resolve_target_webview(const runtime::CommandCall& call);

// Runs `op` on the main thread and waits for it. A failed hop reads "runtime error: " and
// its text; a window destroyed in the meantime is not found.
Result<Json> on_window(std::shared_ptr<runtime::Window> window, std::function<Result<Json>(runtime::Window&)> op);
Result<Json> on_webview(std::shared_ptr<runtime::WebView> view,
                        std::function<Result<Json>(runtime::WebView&)> op);

}  // namespace tavro::services
