#pragma once
// Versions as update manifests and signatures write them.
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/semver.h"

namespace tavro::services::updater {

// Every leading "v" removed: "vv1.2.3" is "1.2.3".
std::string_view strip_leading_v(std::string_view text);

// A semantic version after its leading "v"s.
Result<support::SemanticVersion> parse_release_version(std::string_view text);

// Whether `announced` is an update for `current`: newer in version order, or, when
// downgrades are allowed, different in any part.
bool is_newer_release(const support::SemanticVersion& current, const support::SemanticVersion& announced,
                      bool allow_downgrades = false);

// The version as URL placeholders receive it: controls, "+", DEL and non-ASCII bytes
// percent-encoded.
std::string encode_version_for_url(const support::SemanticVersion& version);

}  // namespace tavro::services::updater
