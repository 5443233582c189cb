#pragma once
// Hands a script to a web view from any thread: evaluated at once on the main thread,
// otherwise queued to it. The script's own result is never awaited.
#include <memory>
#include <string>

#include "support/result.h"

namespace tavro::runtime {
class WebView;
}

namespace tavro::bridge {

// Fails when the script cannot be handed over: the web view is closed (known at once on
// the main thread) or the event loop no longer takes work.
Status hand_over_script(const std::shared_ptr<runtime::WebView>& webview, std::string script);

}  // namespace tavro::bridge
