#pragma once
// Texts of the scripts injected into the top frame of every page at document start. Values
// put into a text are JSON literals: data, never code. Service scripts (path facts, drag
// regions here; the event service's in event_scripts.h; os facts and link clicks with
// their services) are given unwrapped: the init-script list wraps each in its own function.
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

// 8, of the "path" service: `path` on `plugins` with the separator and delimiter.
std::string_view path_facts_script();

// 10, of the "window" service: presses on drag regions start a window drag or maximise.
std::string_view drag_region_script();

}  // namespace tavro::bridge
