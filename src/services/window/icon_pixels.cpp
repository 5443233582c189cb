/*
 * Checks raw RGBA icon bytes against the width and height the page gave, naming the size as WxH in
 * every failure text.
 */
#include "services/window/icon_pixels.h"

#include <climits>
#include <string>

namespace tavro::services {

Status check_icon_pixels(size_t byte_count, uint32_t width, uint32_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0) return fail("failed to process image: the image size " + size + " is empty");
  // Rows are addressed with an int stride and the whole buffer with a size_t.
  const uint64_t row = uint64_t(width) * 4;
  // For example, 16x16 gives a row of 64 bytes and passes here. Any width above INT_MAX / 4 fails
  // as too large.
  if (row > uint64_t(INT_MAX) || height > uint32_t(INT_MAX) || uint64_t(height) > SIZE_MAX / row)
    return fail("failed to process image: the image size " + size + " is too large");
  // Cannot overflow, because the SIZE_MAX check above bounds row * height. For 16x16, expected is
  // 1024.
  const uint64_t expected = row * height;
  if (byte_count != expected)
    return fail("failed to process image: an image of " + size + " needs " + std::to_string(expected) +
                " RGBA bytes, found " + std::to_string(byte_count));
  return {};
}

}  // namespace tavro::services
