#pragma once
// The release manifest an update endpoint serves, and the artifact it names for this build.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/app/bundle_kind.h"
#include "services/updater/release_date.h"
#include "support/json.h"
#include "support/result.h"
#include "support/semver.h"
#include "support/url.h"

namespace tavro::services::updater {

struct ReleaseArtifact {
  support::Url url;
  std::string signature;
};

struct ReleaseManifest {
  support::SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<ReleaseDate> pub_date;
  // Platform form when set; otherwise the flat form's one artifact.
  std::optional<std::map<std::string, ReleaseArtifact, std::less<>>> platforms;
  std::optional<ReleaseArtifact> flat;
};

Result<ReleaseManifest> read_release_manifest(const Json& value);

// The artifact for this build: only `target` when given, else the keys of
// `fallback_platform_keys` in order.
Result<ReleaseArtifact> resolve_update_artifact(const ReleaseManifest& manifest, const std::optional<std::string>& target,
                                                BundleKind kind);

// "linux-x86_64-appimage", "linux-x86_64"; without a bundle part when the kind is none.
std::vector<std::string> fallback_platform_keys(BundleKind kind);

// `value` with the members of every object in ascending byte order of their keys.
Json with_sorted_keys(const Json& value);

}  // namespace tavro::services::updater
