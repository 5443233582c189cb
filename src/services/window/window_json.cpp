#include "services/window/window_json.h"

#include <cmath>

namespace tavro::services {

Json position_json(const runtime::PixelPosition& p) { return Json{{"x", p.x}, {"y", p.y}}; }

Json size_json(const runtime::PixelSize& s) { return Json{{"width", s.width}, {"height", s.height}}; }

// JSON has no NaN or infinity, so those values become null.
Json number_json(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json pointer_json(const runtime::PointerPosition& p) { return Json{{"x", number_json(p.x)}, {"y", number_json(p.y)}}; }

// A monitor without a name answers null for it. The work area nests its own position and size.
Json monitor_json(const runtime::MonitorInfo& m) {
  return Json{{"name", m.name ? Json(*m.name) : Json(nullptr)},
              {"size", size_json(m.size)},
              {"position", position_json(m.position)},
              {"workArea", Json{{"position", position_json(m.work_position)}, {"size", size_json(m.work_size)}}},
              {"scaleFactor", number_json(m.scale_factor)}};
}

// No monitor answers null rather than failing.
Json monitor_json(const std::optional<runtime::MonitorInfo>& m) { return m ? monitor_json(*m) : Json(nullptr); }

}  // namespace tavro::services
