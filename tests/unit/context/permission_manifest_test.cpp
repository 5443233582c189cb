/*
 * Checks the permission manifests returned by build_permission_manifests: their keys, order and
 * sizes, the allow/deny naming of each command rule, the one scope rule of opener, and that
 * default groups name entries that exist. All tests read one shared copy through manifests(). The
 * last test resolves a list of references, following nested default groups, into full command
 * names. It then compares them with the allowed entries of the command access table, so the
 * manifests and that table must be changed together.
 */
#include "context/permission_manifest.h"

#include <gtest/gtest.h>

#include <set>

#include "build_config.h"
#include "context/access_table.h"
#include "context/command_data.h"

namespace tavro::context {
namespace {

const ManifestMap& manifests() {
  // A function-local static, so the manifests are built on the first call only and every later
  // call returns the same map.
  static const ManifestMap m = build_permission_manifests();
  return m;
}

// The rows must follow the map's iteration order, so adding or renaming a key shifts every row
// after it.
TEST(PermissionManifests, KeysAndCounts) {
  struct Row {
    const char* key;
    size_t permissions;
    size_t default_group;
  } rows[] = {{"core", 0, 9},       {"core:app", 32, 8},      {"core:event", 8, 4},
              {"core:image", 10, 5}, {"core:menu", 44, 22},    {"core:path", 16, 8},
              {"core:resources", 2, 1}, {"core:tray", 24, 12}, {"core:webview", 36, 4},
              {"core:window", 158, 28}, {"deep-link", 8, 1},   {"global-shortcut", 10, 0},
              {"log", 2, 1},        {"opener", 7, 3},         {"os", 16, 7},
              {"process", 4, 2},    {"updater", 8, 4}};
  ASSERT_EQ(manifests().size(), 17u);
  auto it = manifests().begin();
  size_t total = 0;
  for (const auto& row : rows) {
    // ASSERT rather than EXPECT: once one key is out of place, the iterator would pair every later
    // row with the wrong manifest.
    ASSERT_EQ(it->first, row.key) << "keys in this order";
    EXPECT_EQ(it->second.permissions.size(), row.permissions) << row.key;
    EXPECT_EQ(it->second.default_group.permissions.size(), row.default_group) << row.key;
    EXPECT_EQ(it->second.default_group.identifier, "default");
    EXPECT_EQ(it->second.default_group.description, "");
    total += it->second.permissions.size();
    ++it;
  }
  // The sum of the permissions column: 0+32+8+10+44+16+2+24+36+158+8+10+2+7+16+4+8 = 385.
  EXPECT_EQ(total, 385u);
}

TEST(PermissionManifests, EachCommandHasAnAllowAndADenyTwin) {
  for (const auto& [key, manifest] : manifests())
    for (const auto& [id, rule] : manifest.permissions) {
      EXPECT_EQ(rule.identifier, id);
      // This rule carries a scope instead of a command and has no deny twin; the next test checks
      // it.
      if (id == "allow-default-urls") continue;
      EXPECT_FALSE(rule.scope_allow || rule.scope_deny) << key << " " << id;
      // Each rule names exactly one command, either in the allowed list or in the denied list.
      ASSERT_EQ(rule.commands_allowed.size() + rule.commands_denied.size(), 1u) << key << " " << id;
      bool allow = !rule.commands_allowed.empty();
      std::string command = allow ? rule.commands_allowed[0] : rule.commands_denied[0];
      std::string hyphenated = command;
      // Ids use hyphens where commands use underscores, so set_icon_as_template gives
      // allow-set-icon-as-template.
      std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated) << key;
      std::string twin = (allow ? "deny-" : "allow-") + hyphenated;
      // Each allow rule needs its deny rule and the reverse, so adding only one half fails here.
      EXPECT_EQ(manifest.permissions.count(twin), 1u) << key << " " << twin;
    }
  const auto& rules = manifests().at("core:window").permissions;
  EXPECT_EQ(rules.at("allow-set-icon").commands_allowed, std::vector<std::string>{"set_icon"});
  EXPECT_EQ(manifests().at("core:event").permissions.at("deny-emit-to").commands_denied,
            std::vector<std::string>{"emit_to"});
  EXPECT_EQ(manifests().at("core:tray").permissions.at("allow-set-icon-as-template").commands_allowed,
            std::vector<std::string>{"set_icon_as_template"});
  EXPECT_EQ(manifests().at("core:app").permissions.count("deny-runtime-version"), 1u);
}

TEST(PermissionManifests, OpenerDefaultUrlsCarryTheScope) {
  const auto& opener = manifests().at("opener");
  const PermissionRule& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allowed.empty() && urls.commands_denied.empty());
  ASSERT_TRUE(urls.scope_allow.has_value());
  EXPECT_FALSE(urls.scope_deny.has_value());
  // Both sides are compared as Json values, so the test does not depend on the C++ type that holds
  // the scope.
  EXPECT_EQ(Json(*urls.scope_allow), Json::parse(R"([{"url": "mailto:*"}, {"url": "tel:*"},
                                                     {"url": "http://*"}, {"url": "https://*"}])"));
  EXPECT_EQ(opener.permissions.count("deny-default-urls"), 0u);
  EXPECT_EQ(opener.default_group.permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST(PermissionManifests, DefaultGroupsNameExistingPermissions) {
  for (const auto& [key, manifest] : manifests())
    for (const auto& member : manifest.default_group.permissions) {
      if (key == "core") {
        // "core:app:default" names the default group of the manifest "core:app".
        ASSERT_TRUE(member.ends_with(":default")) << member;
        // Strips the 8 characters of ":default", so "core:app:default" leaves the manifest key
        // "core:app".
        EXPECT_EQ(manifests().count(member.substr(0, member.size() - 8)), 1u) << member;
      } else {
        // Outside "core", default groups hold only allow rules of their own manifest.
        EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
        EXPECT_EQ(manifest.permissions.count(member), 1u) << key << " " << member;
      }
    }
  EXPECT_EQ(manifests().at("core").default_group.permissions.front(), "core:path:default");
  EXPECT_EQ(manifests().at("core:window").default_group.permissions.back(), "allow-internal-toggle-maximize");
  EXPECT_TRUE(manifests().at("global-shortcut").default_group.permissions.empty());
}

// Resolves "manifest:permission" or "manifest:default" (groups nest) to the full command
// names it allows, each once per way it is reached.
void resolve(const std::string& reference, std::multiset<std::string>& out) {
  // Splits at the last colon because manifest keys can hold one: "core:window:allow-close" gives
  // key "core:window" and id "allow-close".
  size_t colon = reference.rfind(':');
  std::string key = reference.substr(0, colon), id = reference.substr(colon + 1);
  const PermissionManifest& manifest = manifests().at(key);
  if (id == "default") {
    for (const auto& member : manifest.default_group.permissions)
      resolve(key == "core" ? member : key + ":" + member, out);
    return;
  }
  // Drops the "core:" prefix, so "core:window" with command close yields "plugin:window|close",
  // while "opener" keeps its name.
  std::string service = key.starts_with("core:") ? key.substr(5) : key;
  // Only commands_allowed counts, so deny rules and the scope-only rule add nothing; at() throws
  // on an unknown id.
  for (const auto& command : manifest.permissions.at(id).commands_allowed)
    out.insert("plugin:" + service + "|" + command);
}

TEST(PermissionManifests, GrantsAreWhatTheDeclaredPermissionsAllow) {
  std::multiset<std::string> resolved;
  for (const char* reference :
       {"core:default", "core:window:allow-close", "core:window:allow-minimize",
        "core:window:allow-toggle-maximize", "core:window:allow-start-dragging",
        "core:window:allow-set-focus", "core:window:allow-show", "core:window:allow-unminimize",
        "core:window:allow-set-always-on-top", "core:window:allow-set-icon", "deep-link:default",
        "opener:default", "os:default", "process:allow-restart", "updater:default"})
    resolve(reference, resolved);
  // A command reached both through a default group and through a direct reference appears twice in
  // the multiset; the set keeps it once.
  std::set<std::string> names(resolved.begin(), resolved.end());

  auto table = build_command_access_table(build::kWebAppOrigin);
  ASSERT_TRUE(table.ok()) << table.error();
  std::set<std::string> granted;
  for (const auto& [name, _] : table->allowed()) granted.insert(name);
  // Set equality fails both on a grant the references do not explain and on a reference the table
  // does not grant.
  EXPECT_EQ(names, granted);
  EXPECT_EQ(granted.size(), 116u);

  // The defaults of log and process are not among the grants.
  std::multiset<std::string> defaults;
  resolve("log:default", defaults);
  resolve("process:default", defaults);
  EXPECT_EQ(defaults, (std::multiset<std::string>{"plugin:log|log", "plugin:process|exit", "plugin:process|restart"}));
  // The grants use process:allow-restart directly, so only the exit command of the process default
  // and the log command stay out.
  EXPECT_EQ(granted.count("plugin:log|log") + granted.count("plugin:process|exit"), 0u);
}

}  // namespace
}  // namespace tavro::context
