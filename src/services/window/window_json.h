#pragma once
// The JSON shapes window answers take; keys in the order pages see them.
#include <optional>

#include "runtime/monitors.h"
#include "runtime/window_ops.h"
#include "support/json.h"

namespace tavro::services {

Json position_json(const runtime::PixelPosition& p);
Json size_json(const runtime::PixelSize& s);
// A number that is not finite is null.
Json number_json(double value);
Json pointer_json(const runtime::PointerPosition& p);
Json monitor_json(const runtime::MonitorInfo& m);
Json monitor_json(const std::optional<runtime::MonitorInfo>& m);

}  // namespace tavro::services
