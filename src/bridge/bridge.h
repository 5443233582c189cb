#pragma once
// The page bridge of an application: the per-process key, the "ipc" scheme on every web
// context, and on every web view the "ipc" message handler and the injected scripts.
#include "bridge/bridge_key.h"
#include "support/result.h"

namespace tavro::runtime {
class App;
}

namespace tavro::bridge {

// Installs the web-context and web-view hooks that register the "ipc" scheme, the "ipc"
// message handler and the page scripts, with `key` as the process's bridge key. Call once,
// before any web view exists; each web view gets the page scripts of the services
// registered by the time it is created.
void install_bridge(runtime::App& app, BridgeKey key);

// The same with a key made here; fails (a start-up failure) when the random source does.
Status install_bridge(runtime::App& app);

}  // namespace tavro::bridge
