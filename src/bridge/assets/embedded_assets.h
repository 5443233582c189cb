#pragma once
// The built-in pages as compiled into the program: each key with its Brotli stream.
// The definition is generated at build time from public/.
#include <span>
#include <string_view>

namespace tavro::bridge {

struct EmbeddedAsset {
  std::string_view key;                      // "/index.html"
  std::span<const unsigned char> compressed;  // a Brotli stream
};

// In key order.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace tavro::bridge
