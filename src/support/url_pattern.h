#pragma once
// The WHATWG URL Pattern Standard: compile once, test canonicalised URLs.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

class UrlPattern {
 public:
  static Result<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});
  // A constructor string such as "https://*.example.com/*", with an optional base URL.
  static Result<UrlPattern> compile(std::string_view pattern,
                                    std::optional<std::string_view> base_url = std::nullopt,
                                    UrlPatternOptions options = {});

  bool test(const Url& url) const;
  bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;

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

// A pattern for the origins of remote pages, from a constructor string without a base URL:
// an absent or empty search or hash and an absent, empty or "/" pathname become "*"; a host
// without a port gets the empty port; unnamed components become "*"; a scheme's default
// port becomes empty; nothing ignores case.
Result<UrlPattern> compile_remote_origin_pattern(std::string_view text);

}  // namespace tavro::support
