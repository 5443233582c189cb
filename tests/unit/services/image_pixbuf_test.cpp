// Raw RGBA from a page becomes a pixbuf only when its length matches its size exactly.
#include "services/image/image_pixbuf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavro::services {
namespace {

TEST(ImagePixbuf, RefusesBytesThatDoNotMatchTheSize) {
  const struct {
    uint32_t width, height;
    size_t bytes;
    const char* error;
  } cases[] = {
      {1, 2, 7, "failed to process image: 7 bytes of RGBA data for an image of 1x2, which needs 8"},
      {1, 2, 9, "failed to process image: 9 bytes of RGBA data for an image of 1x2, which needs 8"},
      {0, 2, 0, "failed to process image: the image size 0x2 is empty"},
      {2, 0, 0, "failed to process image: the image size 2x0 is empty"},
      // width × height × 4 needs more than 32 bits here, and more than 64 for the largest sides.
      {65536, 65536, 0,
       "failed to process image: 0 bytes of RGBA data for an image of 65536x65536, which needs 17179869184"},
      {4294967295u, 4294967295u, 4, "failed to process image: the image size 4294967295x4294967295 is too large"},
  };
  for (const auto& c : cases) {
    PageImage image{std::vector<uint8_t>(c.bytes, 7), c.width, c.height};
    auto pixbuf = page_image_pixbuf(image);
    ASSERT_FALSE(pixbuf.ok()) << c.width << "x" << c.height;
    EXPECT_EQ(pixbuf.error(), c.error);
  }
}

TEST(ImagePixbuf, CopiesRowsIntoPaddedPixbufRows) {
  // Three pixels a row: 12 bytes, which the pixbuf may pad.
  PageImage image{{}, 3, 2};
  for (int i = 0; i < 24; ++i) image.rgba.push_back(uint8_t(i * 10));
  auto pixbuf = page_image_pixbuf(image);
  ASSERT_TRUE(pixbuf.ok()) << pixbuf.error();
  GdkPixbuf* p = pixbuf->get();
  ASSERT_EQ(gdk_pixbuf_get_width(p), 3);
  ASSERT_EQ(gdk_pixbuf_get_height(p), 2);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(p));
  const guchar* pixels = gdk_pixbuf_get_pixels(p);
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(std::memcmp(pixels + y * gdk_pixbuf_get_rowstride(p), image.rgba.data() + y * 12, 12), 0) << y;
}

}  // namespace
}  // namespace tavro::services
