#pragma once
// The desktop's monitors and pointer in physical pixels. The toolkit reports them in its
// logical pixels; each is scaled by its own factor.
#include <optional>
#include <string>
#include <vector>

#include "runtime/window.h"
#include "runtime/window_ops.h"
#include "support/result.h"

namespace tavro::runtime {

struct MonitorInfo {
  std::optional<std::string> name;  // absent when the desktop gives none
  PixelSize size;
  PixelPosition position;
  PixelPosition work_position;  // the part panels leave free
  PixelSize work_size;
  double scale_factor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

struct PointerPosition {
  double x = 0;
  double y = 0;
};

// The monitor whose area holds the point (physical desktop coordinates); the first that
// does when areas overlap.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y);

// Main thread. Failures read "failed to get monitor" / "failed to get cursor position".
Result<std::vector<MonitorInfo>> available_monitors();
Result<std::optional<MonitorInfo>> primary_monitor();
Result<std::optional<MonitorInfo>> current_monitor(const Window& window);
Result<PointerPosition> cursor_position();

}  // namespace tavro::runtime
