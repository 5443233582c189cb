#pragma once
// A faster parse of long JSON text, for values only: it refuses whatever it does not take
// exactly as the JSON library would, so the library's parse, and its fault descriptions,
// remain the word on anything refused here.
#include <optional>
#include <string_view>

#include "support/json.h"

namespace tavro::bridge {

// The value, equal to the library's and of the same number kinds (but for "-0", read as an
// unsigned zero where the library reads a signed one; no answer tells them apart); nullopt
// for text this parser refuses (faulty, or taken by the library alone, such as integers
// beyond 64 bits or a byte-order mark).
std::optional<Json> parse_json_fast(std::string_view text);

}  // namespace tavro::bridge
