#pragma once
// Small rules for values that cross the bridge: header texts and callback ids.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavro::bridge {

// Names a function in the page's callback registry.
using CallbackId = uint32_t;

// Bytes 32 to 126 and tab only.
bool is_visible_ascii(std::string_view text);

// An HTTP token: one or more of the characters a header name may hold.
bool is_header_name(std::string_view text);

// An unsigned 32-bit decimal: an optional "+", then at least one digit, nothing else.
std::optional<uint32_t> parse_u32_decimal(std::string_view text);

}  // namespace tavro::bridge
