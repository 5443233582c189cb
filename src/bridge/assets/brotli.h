#pragma once
#include <optional>
#include <span>
#include <string>

namespace tavro::bridge {

// The whole stream decompressed, or nullopt when it is corrupt, truncated or followed
// by stray bytes.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

}  // namespace tavro::bridge
