#pragma once
// Semantic Versioning 2.0.0: parse, print, and order versions.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavro::support {

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty when none
  std::vector<std::string> build;        // build metadata identifiers, empty when none

  // The whole text must be a version; no leading "v", no surrounding blanks.
  static Result<SemanticVersion> parse(std::string_view text);
  std::string to_string() const;

  // Major, minor, patch as numbers, then pre-release precedence (none ranks above any),
  // then build metadata as a tie-breaker (none ranks below any).
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const = default;
};

}  // namespace tavro::support
