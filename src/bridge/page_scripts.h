#pragma once
// Texts of the scripts injected into the top frame of every page at document start, from the
// .js files in page/. Values put into a text are JSON literals: data, never code. Each
// service brings its own script (runtime::Service::page_script), unwrapped: the init-script
// list wraps each in a function.
#include <string>
#include <string_view>

#include "bridge/bridge_key.h"

namespace tavro::bridge {

// 1: `ipc` on window, a frozen object whose postMessage reaches the "ipc" message handler.
std::string_view message_handler_bootstrap_script();

// 2: `isDesktopShell`, and `__BRIDGE_INTERNALS__` with an empty `plugins` when absent.
std::string_view shell_flag_script();

// 3: the transport, `postMessage` on `__BRIDGE_INTERNALS__`. The key stays in the script's
// private scope: no function the page can reach shows it.
std::string invoke_transport_script(const BridgeKey& key);

// 4: `metadata` with the window and web-view labels.
std::string metadata_script(std::string_view window_label, std::string_view webview_label);

// 5: the pattern marker, the ipc router, the callback registry, `invoke` and the event
// dispatcher.
std::string_view bridge_core_script();

}  // namespace tavro::bridge
