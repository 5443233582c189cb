#pragma once
// Pictures the page holds by resource id, and the decoder that makes them from files.
#include <compare>
#include <cstdint>
#include <optional>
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
  auto operator<=>(const PageImage&) const = default;
};

// The most pixels a decoded picture may have: 2048 x 2048, four times the side of the
// largest icon a desktop theme carries (512 x 512), so every icon and picture a page has
// reason to hand over fits, while no file, however small, costs more than 16 MiB decoded.
inline constexpr uint64_t kMaxImagePixels = uint64_t(2048) * 2048;
// The largest file such a picture can come in: 16-bit RGBA PNG stored without compression
// is 8 bytes a pixel (32 MiB), plus a filter byte a row and the framing; 40 MiB leaves room.
inline constexpr uint64_t kMaxImageFileBytes = uint64_t(40) << 20;

// A PNG, BMP or ICO file image (format told by its first bytes) as 8-bit RGBA. Failures
// read "failed to process image: " and the decoder's description. A file larger than
// kMaxImageFileBytes, or whose headers declare more than kMaxImagePixels, is refused
// before any pixel is decoded.
Result<PageImage> decode_image(std::string_view bytes);

// The whole of a regular file; anything else (a directory, a pipe, a device) is refused
// without reading. Failures are the system's text with its error number. Blocks on the
// disk: not for the main thread.
Result<std::string> read_whole_file(const std::string& path);

// Why a file of `size` bytes is not read as a picture; nullopt when it may be.
std::optional<std::string> oversized_image_file(uint64_t size);

// read_whole_file, then decode_image. Not for the main thread.
Result<PageImage> decode_image_file(const std::string& path);

}  // namespace tavro::services
