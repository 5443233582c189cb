#pragma once
// The event service's page script: `__BRIDGE_EVENT_PLUGIN_INTERNALS__` with unregisterListener.
#include <string_view>

namespace tavro::services {

std::string_view event_service_script();

}  // namespace tavro::services
