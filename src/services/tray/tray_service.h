#pragma once
#include <memory>

#include "bridge/page_bridge.h"
#include "runtime/service.h"

namespace tavro::services {

// "tray": status icons a page puts in the desktop's tray, held in the application's table.
runtime::Service make_tray_service(std::shared_ptr<bridge::PageBridge> bridge);

}  // namespace tavro::services
