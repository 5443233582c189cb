#pragma once
// The decoder fills a cut-off file with blank pixels without a word, so every file is
// first checked to hold all the data its own headers promise.
#include <cstdint>
#include <string_view>

#include "support/result.h"

namespace tavro::services {

// Chunk by chunk up to the end chunk. Failures are the decoder's description only.
Status check_png_extent(std::string_view bytes);
// A bitmap file: headers, then its pixel rows (or its compressed size) from the data offset.
Status check_bmp_extent(std::string_view bytes);
// A bitmap inside an icon (no file header, height counting its mask): headers, palette and
// colour rows.
Status check_icon_bitmap_extent(std::string_view bytes);

// The size a file's headers declare, read before any pixel is decoded.
struct DeclaredSize {
  uint64_t width = 0, height = 0;
};
// A PNG file from its first chunk; a bitmap file; a bitmap inside an icon (without its mask).
Result<DeclaredSize> png_declared_size(std::string_view bytes);
Result<DeclaredSize> bmp_declared_size(std::string_view bytes);
Result<DeclaredSize> icon_bitmap_declared_size(std::string_view bytes);

}  // namespace tavro::services
