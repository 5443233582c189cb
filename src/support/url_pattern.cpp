/*
 * Compiles a URL pattern into one matcher per URL component and matches URLs or init records
 * against them. compile runs process_init in Pattern mode to take missing components from a base
 * URL, turns every remaining absent component into "*", and compiles each with its canonicaliser
 * and options; the pathname's options depend on whether the protocol pattern matches a special
 * scheme. Matching reads the eight components of a Url, or of an init processed in Url mode, and
 * match_components requires every one to match. The compiled components live in an Impl held by
 * shared pointer.
 */
#include "support/url_pattern.h"

#include "support/url_pattern_canon.h"
#include "support/url_pattern_constructor.h"
#include "support/url_pattern_matcher.h"
#include "support/url_pattern_parser.h"
#include "support/url_scheme.h"
#include "support/utf8.h"

namespace tavro::support {

// The order is shared with kFields and with the arrays in match_components and match_url, which
// are all indexed by these values.
enum Component { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash, kCount };

struct UrlPattern::Impl {
  struct Compiled {
    std::string pattern;
    ComponentMatcher matcher;
  };
  Compiled components[kCount];
};

namespace {

using Fields = std::optional<std::string> UrlPatternInit::*;
// Member pointers in component order, so loops can reach each field of an init by index.
constexpr Fields kFields[kCount] = {
    &UrlPatternInit::protocol, &UrlPatternInit::username, &UrlPatternInit::password,
    &UrlPatternInit::hostname, &UrlPatternInit::port,     &UrlPatternInit::pathname,
    &UrlPatternInit::search,   &UrlPatternInit::hash};

enum class InitType { Pattern, Url };

// In Pattern mode base text is escaped, so its literal characters are not read as pattern syntax.
std::string from_base(std::string_view s, InitType type) {
  return type == InitType::Pattern ? escape_pattern_string(s) : std::string(s);
}

// For patterns "\/" and "{/" also count as absolute, since they still begin with a slash once
// escapes and groups are read.
bool is_absolute_pathname(std::string_view p, InitType type) {
  if (p.empty()) return false;
  if (p[0] == '/') return true;
  if (type == InitType::Url || p.size() < 2) return false;
  return (p[0] == '\\' || p[0] == '{') && p[1] == '/';
}

std::string strip_prefix(const std::string& s, char c) {
  return !s.empty() && s[0] == c ? s.substr(1) : s;
}

// Fills the components of an init form from its base URL and canonicalises them
// (type Url) or keeps them as pattern text (type Pattern).
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  // In Url mode every component starts as an empty string, so exec can dereference all eight
  // fields.
  if (type == InitType::Url) {
    for (Fields f : kFields) result.*f = std::string();
  }
  std::optional<Url> base;
  if (init.base_url) {
    base = Url::parse(*init.base_url);
    if (!base) return fail("invalid base URL in URL pattern");
    // Each flag implies the previous one, so the base fills only components after the last one
    // given: an init with only a pathname takes protocol, hostname and port from the base, but not
    // search or hash.
    const bool p = !init.protocol, h = p && !init.hostname, o = h && !init.port;
    if (p) result.protocol = from_base(base->scheme_view(), type);
    // Credentials are taken from the base only in Url mode.
    if (type != InitType::Pattern && o && !init.username) {
      result.username = from_base(base->username_view(), type);
      if (!init.password) result.password = from_base(base->password_view(), type);
    }
    if (h) result.hostname = from_base(base->hostname_view(), type);
    if (o) result.port = std::string(base->port_view());
    if (o && !init.pathname) {
      result.pathname = from_base(base->pathname_view(), type);
      if (!init.search) {
        result.search = from_base(base->query_view(), type);
        if (!init.hash) result.hash = from_base(base->fragment_view(), type);
      }
    }
  }
  const bool canon = type == InitType::Url;
  auto set = [&](Fields f, Result<std::string> value) -> Status {
    if (!value) return Error{value.error()};
    result.*f = std::move(*value);
    return {};
  };
  Status s;
  if (init.protocol) {
    std::string v = *init.protocol;
    // A trailing ":" is dropped, so "https:" becomes "https".
    if (!v.empty() && v.back() == ':') v.pop_back();
    s = set(&UrlPatternInit::protocol, canon ? canonicalize_protocol(v) : Result<std::string>(v));
    if (!s) return Error{s.error()};
  }
  // Read after the base has filled the protocol, so a base's scheme also steers hostname and port
  // canonicalisation.
  const std::string protocol = result.protocol.value_or("");
  if (init.username) {
    s = set(&UrlPatternInit::username, canon ? canonicalize_username(*init.username) : *init.username);
    if (!s) return Error{s.error()};
  }
  if (init.password) {
    s = set(&UrlPatternInit::password, canon ? canonicalize_password(*init.password) : *init.password);
    if (!s) return Error{s.error()};
  }
  if (init.hostname) {
    s = set(&UrlPatternInit::hostname,
            canon ? canonicalize_hostname_for(*init.hostname, protocol) : *init.hostname);
    if (!s) return Error{s.error()};
  }
  if (init.port) {
    s = set(&UrlPatternInit::port, canon ? canonicalize_port_for(*init.port, protocol) : *init.port);
    if (!s) return Error{s.error()};
  }
  if (init.pathname) {
    std::string path = *init.pathname;
    // A relative pathname is joined to the base's directory: base "/a/b" with "c" gives "/a/c".
    if (base && !base->has_opaque_path() && !is_absolute_pathname(path, type)) {
      std::string base_path = from_base(base->pathname_view(), type);
      size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) path = base_path.substr(0, slash + 1) + path;
    }
    if (canon) {
      // An empty or special protocol uses the segmented pathname rules; other protocols use the
      // opaque ones.
      s = set(&UrlPatternInit::pathname, protocol.empty() || scheme_info(protocol).special
                                             ? canonicalize_pathname(path)
                                             : canonicalize_opaque_pathname(path));
      if (!s) return Error{s.error()};
    } else {
      result.pathname = std::move(path);
    }
  }
  if (init.search) {
    // A leading "?" (and "#" for the hash below) is removed before canonicalising.
    std::string v = strip_prefix(*init.search, '?');
    s = set(&UrlPatternInit::search, canon ? canonicalize_search(v) : v);
    if (!s) return Error{s.error()};
  }
  if (init.hash) {
    std::string v = strip_prefix(*init.hash, '#');
    s = set(&UrlPatternInit::hash, canon ? canonicalize_hash(v) : v);
    if (!s) return Error{s.error()};
  }
  return result;
}

// An IPv6 hostname pattern begins with "[", possibly after a "{" or an escaping "\".
bool hostname_is_ipv6(std::string_view h) {
  if (h.size() < 2) return false;
  return h[0] == '[' || ((h[0] == '{' || h[0] == '\\') && h[1] == '[');
}

Status compile_component(UrlPattern::Impl::Compiled& out, const std::string& input,
                         PatternEncoder encode, const PatternOptions& options) {
  // Invalid UTF-8 is converted before the pattern text is parsed.
  std::string valid = is_valid_utf8(input) ? input : to_valid_utf8(input);
  auto parts = parse_pattern_string(valid, options, encode);
  if (!parts) return Error{parts.error()};
  auto matcher = ComponentMatcher::compile(*parts, options);
  if (!matcher) return Error{matcher.error()};
  out.matcher = std::move(*matcher);
  // The stored pattern is regenerated from the parsed parts, and the component getters return this
  // form.
  out.pattern = generate_pattern_string(*parts, options);
  return {};
}

std::optional<UrlPatternResult> match_components(const UrlPattern::Impl& impl,
                                                 const std::string_view (&inputs)[kCount],
                                                 bool with_groups) {
  UrlPatternResult result;
  UrlPatternComponentResult* out[kCount] = {&result.protocol, &result.username, &result.password,
                                            &result.hostname, &result.port,     &result.pathname,
                                            &result.search,   &result.hash};
  // Any component that fails to match makes the whole result nullopt; without groups only a yes or
  // no is computed.
  for (int c = 0; c < kCount; ++c) {
    const ComponentMatcher& m = impl.components[c].matcher;
    if (!with_groups) {
      if (!m.matches(inputs[c])) return std::nullopt;
      continue;
    }
    auto groups = m.match(inputs[c]);
    if (!groups) return std::nullopt;
    out[c]->input = std::string(inputs[c]);
    // group_names() runs parallel to the captured values, pairing each name with its value.
    for (size_t g = 0; g < groups->size(); ++g)
      out[c]->groups.emplace_back(m.group_names()[g], std::move((*groups)[g]));
  }
  return result;
}

std::optional<UrlPatternResult> match_url(const UrlPattern::Impl& impl, const Url& url, bool with_groups) {
  const std::string_view inputs[kCount] = {url.scheme_view(),   url.username_view(), url.password_view(),
                                           url.hostname_view(), url.port_view(),     url.pathname_view(),
                                           url.query_view(),    url.fragment_view()};
  return match_components(impl, inputs, with_groups);
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  auto processed = process_init(init, InitType::Pattern);
  if (!processed) return Error{processed.error()};
  UrlPatternInit& p = *processed;
  // Any component neither given nor taken from the base matches everything.
  for (Fields f : kFields)
    if (!(p.*f)) p.*f = "*";
  const SchemeInfo scheme = scheme_info(*p.protocol);
  // A pattern that states a special scheme's default port becomes "", e.g. "https" with "443"; a
  // protocol pattern like "*" is not special, so its port stays.
  if (scheme.special && scheme.default_port >= 0 && *p.port == std::to_string(scheme.default_port))
    p.port = "";

  auto impl = std::make_shared<Impl>();
  const PatternOptions plain;
  // Hostnames are compiled with "." and never ignore case; the caller's ignore_case reaches only
  // pathname, search and hash.
  const PatternOptions hostname{".", "", false};
  PatternOptions flagged;
  flagged.ignore_case = options.ignore_case;
  PatternOptions pathname{"/", "/", options.ignore_case};
  Status s = compile_component(impl->components[kProtocol], *p.protocol, canonicalize_protocol, plain);
  if (s) s = compile_component(impl->components[kUsername], *p.username, canonicalize_username, plain);
  if (s) s = compile_component(impl->components[kPassword], *p.password, canonicalize_password, plain);
  if (s) {
    s = hostname_is_ipv6(*p.hostname)
            ? compile_component(impl->components[kHostname], *p.hostname, canonicalize_ipv6_hostname, hostname)
            : compile_component(impl->components[kHostname], *p.hostname, canonicalize_hostname, hostname);
  }
  if (s) s = compile_component(impl->components[kPort], *p.port, canonicalize_port, plain);
  if (!s) return Error{s.error()};
  bool special = false;
  // If the protocol pattern matches any special scheme name ("*" matches them all), the pathname
  // is compiled with segmented path rules.
  for (const char* name : {"ftp", "file", "http", "https", "ws", "wss"})
    special |= impl->components[kProtocol].matcher.matches(name);
  s = special ? compile_component(impl->components[kPathname], *p.pathname, canonicalize_pathname, pathname)
              : compile_component(impl->components[kPathname], *p.pathname, canonicalize_opaque_pathname, flagged);
  if (s) s = compile_component(impl->components[kSearch], *p.search, canonicalize_search, flagged);
  if (s) s = compile_component(impl->components[kHash], *p.hash, canonicalize_hash, flagged);
  if (!s) return Error{s.error()};
  return UrlPattern(std::move(impl));
}

Result<UrlPattern> UrlPattern::compile(std::string_view pattern, std::optional<std::string_view> base_url,
                                       UrlPatternOptions options) {
  auto init = parse_constructor_string(pattern);
  if (!init) return Error{init.error()};
  // Without a base URL, a constructor string must name its protocol.
  if (!base_url && !init->protocol) return fail("a URL pattern without base URL needs a protocol");
  if (base_url) init->base_url = std::string(*base_url);
  return compile(*init, options);
}

bool UrlPattern::test(const Url& url) const { return match_url(*impl_, url, false).has_value(); }

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  // A base that fails to parse makes the test fail rather than falling back to no base.
  if (base_url && !(base = Url::parse(*base_url))) return false;
  auto url = Url::parse(input, base ? &*base : nullptr);
  return url && test(*url);
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const { return match_url(*impl_, url, true); }

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url && !(base = Url::parse(*base_url))) return std::nullopt;
  auto url = Url::parse(input, base ? &*base : nullptr);
  if (!url) return std::nullopt;
  return exec(*url);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto processed = process_init(input, InitType::Url);
  if (!processed) return std::nullopt;
  std::string_view inputs[kCount];
  // The views point into processed, which lives until the end of this call.
  for (int c = 0; c < kCount; ++c) inputs[c] = *((*processed).*kFields[c]);
  return match_components(*impl_, inputs, true);
}

std::string UrlPattern::protocol() const { return impl_->components[kProtocol].pattern; }
std::string UrlPattern::username() const { return impl_->components[kUsername].pattern; }
std::string UrlPattern::password() const { return impl_->components[kPassword].pattern; }
std::string UrlPattern::hostname() const { return impl_->components[kHostname].pattern; }
std::string UrlPattern::port() const { return impl_->components[kPort].pattern; }
std::string UrlPattern::pathname() const { return impl_->components[kPathname].pattern; }
std::string UrlPattern::search() const { return impl_->components[kSearch].pattern; }
std::string UrlPattern::hash() const { return impl_->components[kHash].pattern; }

Result<UrlPattern> compile_remote_origin_pattern(std::string_view pattern) {
  auto init = parse_constructor_string(pattern);
  if (!init) return Error{init.error()};
  if (!init->protocol) return fail("a remote origin pattern needs a protocol");
  // Missing or empty search and hash, and a missing, empty or "/" pathname, become wildcards.
  auto wildcard_if = [](std::optional<std::string>& field, bool absent_or_default) {
    if (absent_or_default) field = "*";
  };
  wildcard_if(init->search, !init->search || init->search->empty());
  wildcard_if(init->hash, !init->hash || init->hash->empty());
  wildcard_if(init->pathname, !init->pathname || init->pathname->empty() || *init->pathname == "/");
  // A hostname given without a port gets an empty port pattern instead of the "*" that compile
  // would give.
  if (init->hostname && !init->port) init->port = "";
  return UrlPattern::compile(*init, {});
}

}  // namespace tavro::support
