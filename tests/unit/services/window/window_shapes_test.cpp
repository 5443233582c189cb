// The JSON shapes of window answers and the icon size check: pure, no display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/window/icon_pixels.h"
#include "services/window/window_json.h"

namespace tavro::services {
namespace {

TEST(WindowJson, MonitorKeysInOrderAndAbsentNameAsNull) {
  runtime::MonitorInfo m{.name = std::nullopt,
                         .size = {2560, 1600},
                         .position = {-2560, 0},
                         .work_position = {-2560, 64},
                         .work_size = {2560, 1536},
                         .scale_factor = 2.0};
  EXPECT_EQ(monitor_json(m).dump(),
            R"({"name":null,"size":{"width":2560,"height":1600},"position":{"x":-2560,"y":0},)"
            R"("workArea":{"position":{"x":-2560,"y":64},"size":{"width":2560,"height":1536}},"scaleFactor":2.0})");
  m.name = "HDMI-1";
  EXPECT_EQ(monitor_json(m)["name"], "HDMI-1");
  EXPECT_TRUE(monitor_json(std::optional<runtime::MonitorInfo>()).is_null());
}

TEST(WindowJson, NumbersThatAreNotFiniteAreNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(pointer_json({12.5, -3.0}).dump(), R"({"x":12.5,"y":-3.0})");
  EXPECT_EQ(pointer_json({nan, inf}).dump(), R"({"x":null,"y":null})");
  EXPECT_TRUE(number_json(-inf).is_null());
  EXPECT_EQ(number_json(1.0).dump(), "1.0");
}

TEST(WindowJson, PositionsAndSizesKeepTheirSignsAndRange) {
  EXPECT_EQ(position_json({-2147483647 - 1, 2147483647}).dump(), R"({"x":-2147483648,"y":2147483647})");
  EXPECT_EQ(size_json({4294967295u, 0}).dump(), R"({"width":4294967295,"height":0})");
}

TEST(IconPixels, AcceptsOnlyExactlyWidthTimesHeightTimesFour) {
  struct Case {
    size_t bytes;
    uint32_t width, height;
    const char* failure;  // null: accepted
  };
  const Case cases[] = {
      {4, 1, 1, nullptr},
      {32 * 32 * 4, 32, 32, nullptr},
      {8, 1, 2, nullptr},
      {7, 1, 2, "failed to process image: an image of 1x2 needs 8 RGBA bytes, found 7"},
      {9, 1, 2, "failed to process image: an image of 1x2 needs 8 RGBA bytes, found 9"},
      {0, 16, 16, "failed to process image: an image of 16x16 needs 1024 RGBA bytes, found 0"},
      {0, 0, 0, "failed to process image: the image size 0x0 is empty"},
      {4, 0, 1, "failed to process image: the image size 0x1 is empty"},
      {4, 1, 0, "failed to process image: the image size 1x0 is empty"},
      // Sizes whose product wraps in 32 or 64 bits must not pass as small buffers.
      {0, 65536, 65536, "failed to process image: an image of 65536x65536 needs 17179869184 RGBA bytes, found 0"},
      {4, 4294967295u, 4294967295u, "failed to process image: the image size 4294967295x4294967295 is too large"},
      {4, 1u << 30, 1, "failed to process image: the image size 1073741824x1 is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes for " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Status s = check_icon_pixels(c.bytes, c.width, c.height);
    if (!c.failure) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), c.failure);
    }
  }
}

}  // namespace
}  // namespace tavro::services
