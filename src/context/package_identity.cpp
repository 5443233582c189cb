/*
 * Fills the package identity from fixed product constants; only parsing the product version can
 * fail, and its parser message is appended to the returned error.
 */
#include "context/package_identity.h"

#include "context/product.h"

namespace tavro::context {

Result<PackageIdentity> make_package_identity() {
  PackageIdentity identity;
  identity.name = std::string(kProductName);
  auto version = support::SemanticVersion::parse(kProductVersion);
  if (!version) return fail("the package version does not parse: " + version.error());
  identity.version = std::move(*version);
  identity.authors = "Tavro";
  identity.description = "Tavro Desktop Application";
  identity.package_name = std::string(kPackageName);
  return identity;
}

}  // namespace tavro::context
