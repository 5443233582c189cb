#pragma once
// Events wired into the running application: window events, close prevention and the
// clean-up of closed windows and web views.
#include <memory>

#include "bridge/page_bridge.h"
#include "runtime/app.h"

namespace tavro::bridge {

// Installs the window-event hook (built-in events, then, after the other hooks, clean-up of
// a destroyed window's native listeners), the close guard, and the web-view hook that
// announces new web views and clears a closed web view's listeners and parked channel data.
// Call before the shell's own window-event hook, so pages hear of an event before the
// shell acts on it.
void install_events(runtime::App& app, std::shared_ptr<PageBridge> bridge);

}  // namespace tavro::bridge
