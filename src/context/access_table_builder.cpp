/*
 * Builds the program's command access table from the fixed command lists: each granted command
 * gets three grants, from local pages, the development origin and the web application's origin,
 * all limited to the window "main". The opener service also gets a global URL scope, and the
 * permission manifests pass through unchanged.
 */
#include "context/access_table.h"
#include "context/command_data.h"

namespace tavro::context {
namespace {

constexpr std::string_view kMainLabel = "main";

// Each grant has no webview labels and no scope key, so it fits by origin and window label alone.
std::vector<CommandGrant> grant_triple(const RemoteOriginPattern& dev, const RemoteOriginPattern& web_app) {
  auto grant = [](std::variant<Local, RemoteOriginPattern> origin) {
    return CommandGrant{std::move(origin), {std::string(kMainLabel)}, {}, std::nullopt};
  };
  return {grant(Local{}), grant(dev), grant(web_app)};
}

bool held_twice(std::string_view name) {
  for (std::string_view doubled : doubly_granted_commands())
    if (doubled == name) return true;
  return false;
}

}  // namespace

Result<CommandAccessTable> build_command_access_table(std::string_view web_app_origin) {
  CommandAccessTable::Parts parts;
  parts.manifests = build_permission_manifests();

  // Compiled once here; every grant shares the compiled form.
  auto dev = RemoteOriginPattern::compile(kDevOriginPattern);
  if (!dev) return fail(dev.error());
  auto web_app = RemoteOriginPattern::compile(std::string(web_app_origin) + "/*");
  if (!web_app) return fail(web_app.error());
  const std::vector<CommandGrant> triple = grant_triple(*dev, *web_app);

  for (const ServiceCommands& service : service_commands())
    for (std::string_view command : service.granted) {
      std::string name = "plugin:" + std::string(service.service) + "|" + std::string(command);
      std::vector<CommandGrant> grants = triple;
      // A doubled command then holds six grants, and check_command_access returns both copies that
      // fit, in table order.
      if (held_twice(name)) grants.insert(grants.end(), triple.begin(), triple.end());
      parts.allowed.emplace(std::move(name), std::move(grants));
    }

  parts.global_scopes.emplace("opener", ScopeRuleSet{default_url_scope(), {}});
  parts.has_own_manifest = false;
  return CommandAccessTable(std::move(parts));
}

}  // namespace tavro::context
