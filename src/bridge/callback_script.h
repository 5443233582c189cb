#pragma once
// The scripts that answer a page call over the message fallback: a call of the page's
// callback registry with the result written as a JavaScript expression.
#include <string>
#include <string_view>

#include "bridge/wire_values.h"
#include "support/result.h"

namespace tavro::bridge {

// JSON results longer than this are handed to JSON.parse instead of being written as a literal.
inline constexpr size_t kCallbackLiteralLimit = 10240;
// Wrapped texts of this length or more are left as literals.
inline constexpr size_t kWrappedScriptLimit = (size_t(1) << 30) - 2;

// "window.__BRIDGE_INTERNALS__.runCallback({id}, {expression})", unchecked.
std::string callback_script(CallbackId id, std::string_view expression);

// The same for a JSON text, which must be exactly one JSON value; large objects and arrays
// are wrapped with wrap_json_parse. Fails with the parser's description.
Result<std::string> format_callback_script(CallbackId id, std::string_view json);

// "JSON.parse('" + json with "\" and "'" escaped by a backslash + "')".
std::string wrap_json_parse(std::string_view json);

// Bytes as a JSON array of numbers: [1,2,3].
std::string bytes_as_json_array(std::string_view bytes);

}  // namespace tavro::bridge
