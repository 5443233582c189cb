#pragma once
// The "__BRIDGE_CHANNEL__" service: a page fetches a channel message parked in `bridge`
// once, whether a channel or the message fallback's reply channel parked it.
#include <memory>

#include "bridge/page_bridge.h"
#include "runtime/service.h"

namespace tavro::services {

runtime::Service make_channel_service(std::shared_ptr<bridge::PageBridge> bridge);

}  // namespace tavro::services
