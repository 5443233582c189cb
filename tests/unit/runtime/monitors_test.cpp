/*
 * Checks monitor_at, which returns the monitor whose rectangle holds a point. The left and top
 * edges count as inside, and the right and bottom edges as outside. A point in a gap, a NaN
 * coordinate, a huge coordinate or an empty monitor list gives no monitor.
 */
#include "runtime/monitors.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavro::runtime {
namespace {

MonitorInfo monitor(const char* name, int x, int y, uint32_t w, uint32_t h) {
  // The work area equals the full area, so either one gives the same answer here.
  return MonitorInfo{.name = name, .size = {w, h}, .position = {x, y}, .work_position = {x, y}, .work_size = {w, h}};
}

TEST(MonitorAt, FindsTheMonitorHoldingThePoint) {
  // A left monitor at negative coordinates, the primary at the origin, one below it.
  const std::vector<MonitorInfo> monitors = {monitor("left", -1920, 0, 1920, 1080), monitor("main", 0, 0, 2560, 1440),
                                             monitor("below", 0, 1440, 1280, 800)};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y;
    const char* expected;  // null: outside every monitor
  };
  // For example, (2560, 0) is just past main's right edge at 0 + 2560. (1280, 1500) is past
  // below's edge at x = 1280. (-5, 1200) lies under left, which ends at y = 1080.
  const Case cases[] = {
      {0, 0, "main"},          {-1, 0, "left"},          {-1920, 1079, "left"},  {-1921, 0, nullptr},
      {2559.9, 1439.9, "main"}, {2560, 0, nullptr},       {100, 1440, "below"},   {1280, 1500, nullptr},
      {-5, 1200, nullptr},     {10, -0.5, nullptr},      {nan, 10, nullptr},     {1e300, 1e300, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    auto found = monitor_at(monitors, c.x, c.y);
    if (!c.expected) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->name, c.expected);
    }
  }
  EXPECT_FALSE(monitor_at({}, 0, 0).has_value());
}

}  // namespace
}  // namespace tavro::runtime
