#pragma once
// The permissions each service publishes. Carried beside the resolved grants; nothing
// decides anything from them at run time.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/command_grant.h"

namespace tavro::context {

struct PermissionRule {
  std::string identifier;
  std::vector<std::string> commands_allowed;  // command part only, without "plugin:{service}|"
  std::vector<std::string> commands_denied;
  std::optional<std::vector<ScopeItem>> scope_allow;
  std::optional<std::vector<ScopeItem>> scope_deny;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // "manifest:group" when naming another manifest's group
};

struct PermissionManifest {
  PermissionGroup default_group;
  std::map<std::string, PermissionRule> permissions;
};

using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// The 17 manifests of the program's services.
ManifestMap build_permission_manifests();

// The opener's default URL scope: one map with the key "url" for each address pattern.
std::vector<ScopeItem> default_url_scope();

}  // namespace tavro::context
