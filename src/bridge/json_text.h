#pragma once
// JSON text as it crosses the bridge: parsing with a fault description the page can read,
// validation without building a value, and plain descriptions of values for type errors.
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tavro::bridge {

// Values nest at most this deep; deeper text is refused rather than risking the stack.
inline constexpr size_t kMaxJsonDepth = 512;

// Text from this length on is parsed by the faster parser first; what it refuses, and all
// shorter text, by the library, whose descriptions pages see.
inline constexpr size_t kFastParseFrom = 16 * 1024;

// Exactly one JSON value (surrounding white space allowed), or the parser's description.
Result<Json> parse_json_text(std::string_view text);

// The same test without building the value.
Status validate_json_text(std::string_view text);

// "a string", "the number 5", "null", ... for messages about a value of the wrong type.
std::string describe_json_value(const Json& value);

// "expected {what}, found {description of value}".
std::string type_mismatch(std::string_view expected, const Json& value);

// Compact JSON; text that is not UTF-8 is written with U+FFFD instead of failing.
std::string dump_json(const Json& value);

}  // namespace tavro::bridge
