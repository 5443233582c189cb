// The JSON shapes of window answers: pure, no display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/window/window_json.h"

namespace tavro::services {
namespace {

// The monitor sits left of the origin, so its x is negative; its work area starts 64 lower and is
// 64 shorter (1600 - 64 = 1536).
TEST(WindowJson, MonitorKeysInOrderAndAbsentNameAsNull) {
  runtime::MonitorInfo m{.name = std::nullopt,
                         .size = {2560, 1600},
                         .position = {-2560, 0},
                         .work_position = {-2560, 64},
                         .work_size = {2560, 1536},
                         .scale_factor = 2.0};
  // The whole dump is compared, not single keys, so it pins the key order and the nesting of
  // workArea (position before size). The scale keeps its decimal point as 2.0.
  EXPECT_EQ(monitor_json(m).dump(),
            R"({"name":null,"size":{"width":2560,"height":1600},"position":{"x":-2560,"y":0},)"
            R"("workArea":{"position":{"x":-2560,"y":64},"size":{"width":2560,"height":1536}},"scaleFactor":2.0})");
  // Once a name is present it is emitted as a plain string in place of null.
  m.name = "HDMI-1";
  EXPECT_EQ(monitor_json(m)["name"], "HDMI-1");
  // A missing monitor as a whole gives JSON null, not an object with null fields.
  EXPECT_TRUE(monitor_json(std::optional<runtime::MonitorInfo>()).is_null());
}

TEST(WindowJson, NumbersThatAreNotFiniteAreNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Finite doubles pass through unchanged, and -3.0 keeps its ".0", so doubles are not narrowed to
  // integers.
  EXPECT_EQ(pointer_json({12.5, -3.0}).dump(), R"({"x":12.5,"y":-3.0})");
  // JSON has no form for NaN or infinity, so each coordinate becomes null on its own.
  EXPECT_EQ(pointer_json({nan, inf}).dump(), R"({"x":null,"y":null})");
  EXPECT_TRUE(number_json(-inf).is_null());
  EXPECT_EQ(number_json(1.0).dump(), "1.0");
}

TEST(WindowJson, PositionsAndSizesKeepTheirSignsAndRange) {
  // Written as -2147483647 - 1 because 2147483648 does not fit in int, so a literal -2147483648
  // would not be an int. Both signed extremes come out unclamped.
  EXPECT_EQ(position_json({-2147483647 - 1, 2147483647}).dump(), R"({"x":-2147483648,"y":2147483647})");
  // Sizes are unsigned: 4294967295 stays positive rather than wrapping to -1.
  EXPECT_EQ(size_json({4294967295u, 0}).dump(), R"({"width":4294967295,"height":0})");
}

}  // namespace
}  // namespace tavro::services
