#pragma once
// The "event" service: listen, unlisten, emit and emit_to for pages, all asynchronous.
#include <memory>

#include "bridge/page_bridge.h"
#include "runtime/service.h"

namespace tavro::services {

runtime::Service make_event_service(std::shared_ptr<bridge::PageBridge> bridge);

}  // namespace tavro::services
