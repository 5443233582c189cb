#pragma once
// The package this program was built as.
#include <string>

#include "support/result.h"
#include "support/semver.h"

namespace tavro::context {

struct PackageIdentity {
  std::string name;
  support::SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

Result<PackageIdentity> make_package_identity();

}  // namespace tavro::context
