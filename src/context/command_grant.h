#pragma once
// Where a page command call comes from, and the grants that let it run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json.h"
#include "support/result.h"
#include "support/url.h"
#include "support/url_pattern.h"

namespace tavro::context {

// The client's own pages.
struct Local {};
// Any other page, by the URL the transport reports for it.
struct Remote {
  support::Url url;
};
using CallOrigin = std::variant<Local, Remote>;

// An origin pattern such as "http://localhost:3000/*", compiled once when the table is built.
struct RemoteOriginPattern {
  std::string text;
  support::UrlPattern compiled;

  static Result<RemoteOriginPattern> compile(std::string_view text);
  bool matches(const support::Url& url) const { return compiled.test(url); }
};

// A scope value: null, boolean, number, string, list or string-keyed map.
using ScopeItem = Json;
using ScopeKey = uint64_t;

struct ScopeRuleSet {
  std::vector<ScopeItem> allow;
  std::vector<ScopeItem> deny;
};

struct CommandGrant {
  std::variant<Local, RemoteOriginPattern> origin;
  std::vector<std::string> window_labels;   // shell-style wildcards
  std::vector<std::string> webview_labels;  // tried before the window labels
  std::optional<ScopeKey> scope_key;
};

}  // namespace tavro::context
