#pragma once
// The "ipc" script message handler: page commands posted as text when the command scheme
// has failed for a page. Replies are callback scripts (or reply channels for structured
// results).
#include <memory>
#include <string_view>

#include "bridge/page_bridge.h"

namespace tavro::runtime {
class App;
class WebView;
}  // namespace tavro::runtime

namespace tavro::bridge {

inline constexpr char kMessageHandlerName[] = "ipc";

// Registers the handler for `view`'s pages. Main thread, before the first load.
void register_message_handler(runtime::App& app, runtime::WebView& view, std::shared_ptr<PageBridge> bridge);

// One posted message of the web view labelled `label` whose current address is `address`.
void handle_fallback_message(runtime::App& app, PageBridge& bridge, std::string_view label, std::string_view text,
                             std::string_view address);

}  // namespace tavro::bridge
