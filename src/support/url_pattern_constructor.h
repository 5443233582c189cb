#pragma once
// Splitting a URL pattern constructor string ("https://*.example.com/*") into the
// pattern texts of its components.
#include <string_view>

#include "support/result.h"
#include "support/url_pattern.h"

namespace tavro::support {

Result<UrlPatternInit> parse_constructor_string(std::string_view input);

// Whether a protocol pattern matches one of the special schemes.
Result<bool> protocol_pattern_matches_special_scheme(std::string_view protocol_pattern);

}  // namespace tavro::support
