#pragma once
// The icon every window gets when it has none of its own.
#include <array>
#include <cstdint>
#include <span>

namespace tavro::context {

// RGBA, 8 bits a channel, straight (not premultiplied) alpha, rows top to bottom.
// The pixels are borrowed, never copied.
struct RgbaImage {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

extern const std::array<uint8_t, 4096> kDefaultWindowIconRgba;

inline RgbaImage default_window_icon() { return RgbaImage{kDefaultWindowIconRgba, 32, 32}; }

}  // namespace tavro::context
