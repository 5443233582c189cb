/*
 * Parses opener scope entries from the access table and joins the command and global scopes. It
 * then decides whether a URL or path, together with an optional program, is allowed.
 * open_scope_for builds the scope, open_allowed walks it through OpenScopeEntry::matches, and
 * refusal_text words the error when the answer is no.
 */
#include "services/opener/open_scope.h"

#include "support/wildcard.h"

namespace tavro::services::opener {

// An entry needs exactly one of "url" and "path", holding a string. Both or neither, a non-string
// pattern, or an "app" that is not null, boolean or string fails with the item's dump. An absent
// or null "app" leaves App::Unnamed.
Result<OpenScopeEntry> OpenScopeEntry::from_scope_item(const context::ScopeItem& item) {
  auto invalid = [&] { return fail("invalid opener scope entry: " + item.dump()); };
  if (!item.is_object()) return invalid();
  OpenScopeEntry entry;
  bool url = item.contains("url"), path = item.contains("path");
  if (url == path) return invalid();
  const auto& pattern = item.at(url ? "url" : "path");
  if (!pattern.is_string()) return invalid();
  entry.target = url ? Target::Url : Target::Path;
  entry.pattern = pattern.get<std::string>();
  if (auto app = item.find("app"); app != item.end() && !app->is_null()) {
    if (app->is_boolean()) {
      entry.app = app->get<bool>() ? App::Any : App::Never;
    } else if (app->is_string()) {
      entry.app = App::Named;
      entry.program = app->get<std::string>();
    } else {
      return invalid();
    }
  }
  return entry;
}

// The app rule is checked before the pattern. Unnamed matches only calls without a program, Any
// matches with or without one, Never matches nothing, and Named needs the exact program text.
// Example: app "x" with no program gives false, since nullopt != "x".
bool OpenScopeEntry::matches(Target kind, std::string_view text, const std::optional<std::string>& with) const {
  if (kind != target) return false;
  switch (app) {
    case App::Unnamed:
      if (with) return false;
      break;
    case App::Any:
      break;
    case App::Never:
      return false;
    case App::Named:
      if (with != program) return false;
      break;
  }
  return support::wildcard_match(pattern, text);
}

// Any matching deny entry refuses even when an allow entry also matches; an empty allow list
// refuses everything.
bool open_allowed(const OpenScope& scope, OpenScopeEntry::Target kind, std::string_view text,
                  const std::optional<std::string>& program) {
  for (const auto& entry : scope.deny)
    if (entry->matches(kind, text, program)) return false;
  for (const auto& entry : scope.allow)
    if (entry->matches(kind, text, program)) return true;
  return false;
}

// An error from either scope lookup is returned as it is; the global scope is read under the name
// "opener".
Result<OpenScope> open_scope_for(const context::CommandAccessTable& table,
                                 const std::optional<context::MatchingGrants>& grants) {
  auto command = table.command_scope_for<OpenScopeEntry>(grants);
  if (!command) return fail(command.error());
  auto global = table.global_scope_for<OpenScopeEntry>("opener");
  if (!global) return fail(global.error());
  OpenScope joined = std::move(*command);
  joined.allow.insert(joined.allow.end(), global->allow.begin(), global->allow.end());
  joined.deny.insert(joined.deny.end(), global->deny.begin(), global->deny.end());
  return joined;
}

std::string refusal_text(OpenScopeEntry::Target kind, std::string_view text, const std::optional<std::string>& program) {
  std::string out = kind == OpenScopeEntry::Target::Url ? "Not allowed to open url " : "Not allowed to open path ";
  out += text;
  if (program) out += " with " + *program;
  return out;
}

}  // namespace tavro::services::opener
