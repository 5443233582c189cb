#pragma once
// The page bridge of an application: the per-process key, the "ipc" scheme on every web
// context, and on every web view the "ipc" message handler and the injected scripts.
#include "support/result.h"

namespace tavro::runtime {
class App;
}

namespace tavro::bridge {

// Makes the bridge key and installs the web-context and web-view hooks that register the
// scheme, the message handler and the page scripts. Call once, after the services whose
// page scripts the pages need are registered and before any web view exists; a failure
// (no random source) is a start-up failure.
Status install_bridge(runtime::App& app);

}  // namespace tavro::bridge
