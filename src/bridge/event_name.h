#pragma once
// Event names: Unicode letters and digits, "-", "/", ":" and "_". Empty is allowed.
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tavro::bridge {

inline constexpr std::string_view kEventNameRuleText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

bool is_event_name_valid(std::string_view name);

// The argument reader's half: a string that keeps the rule, or the rule's text.
Result<std::string> read_event_name(const Json& value);

}  // namespace tavro::bridge
