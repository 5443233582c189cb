#pragma once
// The "ipc" scheme: page commands as HTTP-style requests, answered when the command's
// responder is used, from whichever thread, on the main thread. The calls of one web view
// reach dispatch in the order their requests came, though a long JSON body is parsed on a
// worker meanwhile.
#include <webkit2/webkit2.h>

#include <memory>

#include "bridge/page_bridge.h"

namespace tavro::runtime {
class App;
}

namespace tavro::bridge {

inline constexpr char kCommandScheme[] = "ipc";

// Registers the scheme on `context`, secure so that https pages may use it; calls must
// carry `bridge`'s key. Main thread.
void register_command_scheme(WebKitWebContext* context, runtime::App& app, std::shared_ptr<PageBridge> bridge);

}  // namespace tavro::bridge
