#pragma once
// Shell-style wildcards for window and web-view labels and opener scope globs:
// "*" matches any run (across "/" too), "?" one character, "[...]" a set with ranges
// and "!" negation. Case-sensitive.
#include <string_view>

namespace tavro::support {
bool wildcard_match(std::string_view pattern, std::string_view text);
}  // namespace tavro::support
