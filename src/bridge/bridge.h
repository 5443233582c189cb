#pragma once
// The page bridge of an application: the "ipc" scheme on every web context, and on every
// web view the "ipc" message handler and the injected scripts.
#include <memory>

#include "bridge/page_bridge.h"

namespace tavro::runtime {
class App;
}

namespace tavro::bridge {

// Installs the web-context and web-view hooks that register the "ipc" scheme, the "ipc"
// message handler and the page scripts, with `bridge`'s key. Call once, before any web
// view exists; each web view gets the page scripts of the services registered by the time
// it is created.
void install_bridge(runtime::App& app, std::shared_ptr<PageBridge> bridge);

}  // namespace tavro::bridge
