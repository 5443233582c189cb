/*
 * Rewrites the raw text of each URL pattern component into the form the URL parser would give it,
 * so that fixed text in a pattern compares equal to the matching part of a parsed URL. The
 * protocol is checked by parsing a whole dummy URL and reading back its scheme. Hostname and port
 * take the protocol into account: whether it is special, and its default port. The pathname goes
 * through the shared path-segment normaliser, and the remaining components are percent-encoded
 * with the encode set for their place in a URL.
 */
#include "support/url_pattern_canon.h"

#include <algorithm>

#include "support/percent_encode.h"
#include "support/url.h"
#include "support/url_host.h"
#include "support/url_path.h"
#include "support/url_scheme.h"

namespace tavro::support {
namespace {

// Returns a fresh string, where percent_encode_append adds to an existing one.
std::string encoded(std::string_view value, EncodeSet set) {
  std::string out;
  percent_encode_append(out, value, set);
  return out;
}

// The URL parser drops tabs and newlines from whatever it reads.
std::string without_tabs_and_newlines(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // The scheme is validated and normalised by the URL parser itself, so a protocol such as "HTTPS"
  // comes back in the parser's canonical form.
  auto url = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!url) return fail("invalid protocol in URL pattern");
  return url->scheme();
}

Result<std::string> canonicalize_username(std::string_view value) {
  return encoded(value, EncodeSet::Userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return encoded(value, EncodeSet::Userinfo);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  return canonicalize_hostname_for(value, "");
}

Result<std::string> canonicalize_hostname_for(std::string_view raw, std::string_view protocol) {
  const std::string value = without_tabs_and_newlines(raw);
  if (value.empty()) return std::string();
  // Without a protocol the host is read as a special URL's (a domain name).
  const bool special = protocol.empty() || scheme_info(protocol).special;
  bool brackets = false;
  size_t end = 0;
  // Scans up to the end of the host, the way a URL parser would. A colon outside brackets fails,
  // because a port belongs in its own component, while colons inside "[...]" are part of an IPv6
  // address.
  for (; end < value.size(); ++end) {
    char c = value[end];
    if (c == ':' && !brackets) return fail("invalid hostname in URL pattern");
    // Text after the host is dropped, so "example.com/x" yields "example.com". A backslash ends
    // the host only for special protocols.
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
    if (c == '[') brackets = true;
    else if (c == ']') brackets = false;
  }
  std::string host;
  // A special protocol needs a non-empty host. parse_host is told whether the protocol is
  // non-special.
  if ((special && end == 0) || !parse_host(std::string_view(value).substr(0, end), !special, host))
    return fail("invalid hostname in URL pattern");
  return host;
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    // Only hex digits, brackets and colons are accepted. Upper-case letters (only A-F get this
    // far) are lowered by adding 32, so "[::ABCD]" becomes "[::abcd]".
    if (!is_hex_digit(c) && c != '[' && c != ']' && c != ':')
      return fail("invalid IPv6 hostname in URL pattern");
    out.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
  }
  return out;
}

Result<std::string> canonicalize_port(std::string_view value) { return canonicalize_port_for(value, ""); }

Result<std::string> canonicalize_port_for(std::string_view raw, std::string_view protocol) {
  const std::string value = without_tabs_and_newlines(raw);
  if (value.empty()) return std::string();
  size_t digits = 0;
  uint32_t port = 0;
  while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
    // The clamp keeps a long run of digits from overflowing uint32_t. Any clamped value is above
    // 65535, so it is still rejected.
    port = std::min<uint32_t>(port * 10 + uint32_t(value[digits] - '0'), 1u << 20);
    ++digits;
  }
  // Text after the leading digits is ignored, so "8080x" gives "8080". No leading digit, or a
  // value above 65535, fails.
  if (digits == 0 || port > 65535) return fail("invalid port in URL pattern");
  // A port equal to the protocol's default is written as empty, so "443" with "https" gives "".
  if (int(port) == scheme_info(protocol).default_port) return std::string();
  return std::to_string(port);
}

Result<std::string> canonicalize_pathname(std::string_view raw) {
  const std::string value = without_tabs_and_newlines(raw);
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // A relative path gets "/-" in front so the segment normaliser treats it as absolute. The two
  // characters are removed again afterwards, so "foo" comes back as "foo".
  std::string input = leading_slash ? value : "/-" + value;
  std::string path;
  append_path_segments(path, input, 1, {false, false, false});
  if (!leading_slash) path.erase(0, 2);
  return path;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  return encoded(without_tabs_and_newlines(value), EncodeSet::C0Control);
}

Result<std::string> canonicalize_search(std::string_view value) {
  return encoded(without_tabs_and_newlines(value), EncodeSet::Query);
}

Result<std::string> canonicalize_hash(std::string_view value) {
  return encoded(without_tabs_and_newlines(value), EncodeSet::Fragment);
}

}  // namespace tavro::support
