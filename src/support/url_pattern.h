#pragma once
// The WHATWG URL Pattern Standard: compile once, test canonicalised URLs.
// Custom regular-expression groups ("/(\\d+)") are refused when compiling.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "support/url.h"

namespace tavro::support {

// The init form; an absent component is a wildcard unless the constructor string
// or base URL fills it.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// What one component of a matched URL was, and the values of the pattern's groups in
// it (nullopt: the group took no part in the match).
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  static Result<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});
  // A constructor string such as "https://*.example.com/*", with an optional base URL.
  static Result<UrlPattern> compile(std::string_view pattern,
                                    std::optional<std::string_view> base_url = std::nullopt,
                                    UrlPatternOptions options = {});

  bool test(const Url& url) const;
  bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;

  // The match with its groups; nullopt when the input does not parse or does not match.
  std::optional<UrlPatternResult> exec(const Url& url) const;
  std::optional<UrlPatternResult> exec(std::string_view input,
                                       std::optional<std::string_view> base_url = std::nullopt) const;
  // Matches the components of an init form, canonicalised as URL components.
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The normalised pattern string of each component.
  std::string protocol() const;
  std::string username() const;
  std::string password() const;
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  struct Impl;
  UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<const Impl> impl_;
};

// A remote origin pattern of the command access table, such as "https://tavro.app/*":
// a constructor string without base URL whose absent or empty search and hash, and
// absent, empty or "/" pathname, match anything; a host without a port matches only
// the default port (or none).
Result<UrlPattern> compile_remote_origin_pattern(std::string_view pattern);

}  // namespace tavro::support
