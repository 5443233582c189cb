#pragma once
// The "ipc" script message handler: page commands posted as text when the command scheme
// has failed for a page. Replies are callback scripts (or reply channels for structured
// results).
#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <string>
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

// The whole text of a posted value that begins with the right key entry. Any other value is
// dropped after a look at its type and first characters, with one short line on standard
// error that holds none of its content.
std::optional<std::string> keyed_message_text(const BridgeKey& key, JSCValue* value);

// One posted message of the web view labelled `label` whose current address is `address`.
void handle_fallback_message(runtime::App& app, PageBridge& bridge, std::string_view label, std::string_view text,
                             std::string_view address);

}  // namespace tavro::bridge
