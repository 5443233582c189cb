#pragma once
// The "updater" service: the page checks for, downloads and installs signed releases.
#include <memory>

#include "bridge/page_bridge.h"
#include "runtime/service.h"

namespace tavro::services {

// Download progress reaches the page over a channel of `bridge`.
runtime::Service make_updater_service(std::shared_ptr<bridge::PageBridge> bridge);

}  // namespace tavro::services
