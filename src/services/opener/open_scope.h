#pragma once
// Which URLs (and paths) the page may open, and with which program.
#include <optional>
#include <string>
#include <string_view>

#include "context/access_table.h"
#include "context/command_grant.h"
#include "support/result.h"

namespace tavro::services::opener {

// One scope entry: a glob over the whole text as the page sent it, and the programs it
// lets the page name.
struct OpenScopeEntry {
  enum class Target { Url, Path };
  // "app": absent, true, false, or one program's name.
  enum class App { Unnamed, Any, Never, Named };

  Target target = Target::Url;
  std::string pattern;
  App app = App::Unnamed;
  std::string program;  // App::Named

  static Result<OpenScopeEntry> from_scope_item(const context::ScopeItem& item);
  bool matches(Target kind, std::string_view text, const std::optional<std::string>& program) const;
};

using OpenScope = context::TypedScope<OpenScopeEntry>;

// Denials first; then some allowance must match.
bool open_allowed(const OpenScope& scope, OpenScopeEntry::Target kind, std::string_view text,
                  const std::optional<std::string>& program);

// The command scope of the call's grants joined with the opener's global scope, command
// entries first.
Result<OpenScope> open_scope_for(const context::CommandAccessTable& table,
                                 const std::optional<context::MatchingGrants>& grants);

// "Not allowed to open url U[ with W]" and the same for paths.
std::string refusal_text(OpenScopeEntry::Target kind, std::string_view text, const std::optional<std::string>& program);

}  // namespace tavro::services::opener
