#pragma once
// Pictures the page holds by resource id, and the decoder that makes them from files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavro::services {

// 4 bytes a pixel, straight alpha, rows top to bottom. Made by `new` the bytes are kept as
// the page gave them, whatever their length.
struct PageImage {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A PNG, BMP or ICO file image (format told by its first bytes) as 8-bit RGBA. Failures
// read "failed to process image: " and the decoder's description.
Result<PageImage> decode_image(std::string_view bytes);

// The whole of a regular file; anything else (a directory, a pipe, a device) is refused
// without reading. Failures are the system's text with its error number. Blocks on the
// disk: not for the main thread.
Result<std::string> read_whole_file(const std::string& path);

// read_whole_file, then decode_image. Not for the main thread.
Result<PageImage> decode_image_file(const std::string& path);

}  // namespace tavro::services
