/*
 * Builds one permission manifest per service, plus a "core" manifest that holds only the core
 * default groups. Each command a service knows, granted or refused, yields an allow and a deny
 * permission, and each default group is copied from the fixed data.
 */
#include "context/permission_manifest.h"

#include "context/command_data.h"

namespace tavro::context {
namespace {

std::vector<std::string> to_strings(std::span<const std::string_view> views) {
  return {views.begin(), views.end()};
}

// The permission names of a command write its underscores as hyphens.
std::string permission_suffix(std::string_view command) {
  // For example "remove_at" becomes "remove-at", so add_command_pair makes "allow-remove-at" and
  // "deny-remove-at".
  std::string s(command);
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

void add_command_pair(PermissionManifest& manifest, std::string_view command) {
  std::string suffix = permission_suffix(command);
  std::string allow = "allow-" + suffix, deny = "deny-" + suffix;
  // The allow rule lists the command in its first command list and the deny rule in its second;
  // neither carries a scope.
  manifest.permissions.emplace(allow, PermissionRule{allow, {std::string(command)}, {}, {}, {}});
  manifest.permissions.emplace(deny, PermissionRule{deny, {}, {std::string(command)}, {}, {}});
}

PermissionGroup default_group(std::span<const std::string_view> members) {
  return PermissionGroup{"default", "", to_strings(members)};
}

}  // namespace

std::vector<ScopeItem> default_url_scope() {
  std::vector<ScopeItem> items;
  // Each opener address becomes a one-key object, e.g. {"url": "mailto:*"}; the table builder uses
  // the same list as the opener's global scope.
  for (std::string_view url : default_opener_urls()) items.push_back(Json{{"url", url}});
  return items;
}

ManifestMap build_permission_manifests() {
  ManifestMap manifests;
  manifests.emplace("core", PermissionManifest{default_group(core_default_groups()), {}});
  for (const ServiceCommands& service : service_commands()) {
    PermissionManifest manifest{default_group(service.default_group), {}};
    for (std::string_view command : service.granted) add_command_pair(manifest, command);
    for (std::string_view command : service.not_granted) add_command_pair(manifest, command);
    // Opener is the only manifest with a permission not made from a command: it allows the default
    // URLs as scope items.
    if (service.service == "opener")
      manifest.permissions.emplace(
          "allow-default-urls", PermissionRule{"allow-default-urls", {}, {}, default_url_scope(), {}});
    manifests.emplace(std::string(service.manifest), std::move(manifest));
  }
  return manifests;
}

}  // namespace tavro::context
