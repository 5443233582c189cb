#pragma once
// Which launches carry a deep link: the program and exactly one URL of a configured scheme.
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/url.h"

namespace tavro::services::deep_link {

// The strings under "desktop" -> "schemes" of the service's settings, in order; nullopt
// when the service has no settings at all.
std::optional<std::vector<std::string>> configured_schemes(const Json* settings);

std::optional<support::Url> launch_deep_link(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& schemes);

// The payload of "deep-link://new-url", read back: the URLs when it is an array of
// strings that each parse as a URL.
std::optional<std::vector<support::Url>> read_deep_link_payload(std::string_view payload);

}  // namespace tavro::services::deep_link
