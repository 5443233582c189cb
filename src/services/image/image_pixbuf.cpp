/*
 * Converts a page's raw RGBA picture to and from a gdk-pixbuf and shrinks either kind to a side
 * limit. check_rgba_size guards every path in: page_image_pixbuf copies into a new pixbuf only
 * after the check passes. fit_page_image runs the check, that copy and fit_pixbuf, then copies the
 * scaled pixbuf back into a packed PageImage. The two forms can differ in row stride, so every
 * copy goes row by row.
 */
#include "services/image/image_pixbuf.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "support/thread_role.h"

namespace tavro::services {

Status check_rgba_size(const PageImage& image) {
  const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
  if (image.width == 0 || image.height == 0) return fail("failed to process image: the image size " + size + " is empty");
  size_t expected;
  // The byte count must fit size_t, and the sides must also fit the int sizes gdk_pixbuf_new
  // takes; bounding width by INT_MAX / 4 keeps one row's bytes within an int.
  if (__builtin_mul_overflow(size_t(image.width), size_t(image.height), &expected) ||
      __builtin_mul_overflow(expected, size_t(4), &expected) || image.width > INT_MAX / 4 || image.height > INT_MAX)
    return fail("failed to process image: the image size " + size + " is too large");
  // An image made by the "new" command keeps whatever bytes the page sent, so a 2x2 picture must
  // arrive with exactly 16 bytes, no more and no fewer.
  if (image.rgba.size() != expected)
    return fail("failed to process image: " + std::to_string(image.rgba.size()) + " bytes of RGBA data for an image of " +
                size + ", which needs " + std::to_string(expected));
  return {};
}

Result<GObj<GdkPixbuf>> page_image_pixbuf(const PageImage& image) {
  if (Status s = check_rgba_size(image); !s) return fail(s.error());
  GObj<GdkPixbuf> pixbuf(adopt_ref, gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height)));
  if (!pixbuf) return fail("failed to process image: not enough memory for an image of this size");
  // Rows of the pixbuf may be padded; the page's rows are not.
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const size_t row = size_t(image.width) * 4;
  // The source row starts at y × width × 4 and the destination row at y × stride, which may exceed
  // width × 4.
  for (uint32_t y = 0; y < image.height; ++y) std::memcpy(pixels + size_t(y) * size_t(stride), image.rgba.data() + y * row, row);
  return pixbuf;
}

GObj<GdkPixbuf> fit_pixbuf(GObj<GdkPixbuf> pixbuf, int max_side) {
  const int width = gdk_pixbuf_get_width(pixbuf.get()), height = gdk_pixbuf_get_height(pixbuf.get());
  if (width <= max_side && height <= max_side) return pixbuf;
  // Example: 1000x500 with max_side 256 gives a scale of 0.256 and a result of 256x128. Sides are
  // rounded to nearest and kept at least 1, so a 10000x1 strip still gives a valid size.
  const double scale = double(max_side) / double(std::max(width, height));
  const int w = std::max(1, int(width * scale + 0.5)), h = std::max(1, int(height * scale + 0.5));
  GObj<GdkPixbuf> scaled(adopt_ref, gdk_pixbuf_scale_simple(pixbuf.get(), w, h, GDK_INTERP_BILINEAR));
  // When scaling fails, the unscaled pixbuf is returned, so the result can still exceed max_side.
  return scaled ? scaled : pixbuf;
}

Result<PageImage> fit_page_image(const PageImage& image, uint32_t max_side) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  if (Status s = check_rgba_size(image); !s) return fail(s.error());
  // A picture that already fits is returned as a copy, and gdk-pixbuf is never touched.
  if (image.width <= max_side && image.height <= max_side) return image;
  auto pixbuf = page_image_pixbuf(image);
  if (!pixbuf) return fail(pixbuf.error());
  GObj<GdkPixbuf> fitted = fit_pixbuf(std::move(*pixbuf), int(max_side));
  PageImage out;
  out.width = uint32_t(gdk_pixbuf_get_width(fitted.get()));
  out.height = uint32_t(gdk_pixbuf_get_height(fitted.get()));
  out.rgba.resize(size_t(out.width) * out.height * 4);
  const guchar* pixels = gdk_pixbuf_read_pixels(fitted.get());
  const int stride = gdk_pixbuf_get_rowstride(fitted.get());
  const size_t row = size_t(out.width) * 4;
  // Each row copies only width × 4 bytes and skips the pixbuf's row padding, so the output comes
  // out packed.
  for (uint32_t y = 0; y < out.height; ++y) std::memcpy(out.rgba.data() + y * row, pixels + size_t(y) * size_t(stride), row);
  return out;
}

}  // namespace tavro::services
