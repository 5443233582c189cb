// The basic URL parser. Components are gathered in reusable per-thread buffers and
// written into the URL's single href string at the end.
#include <algorithm>

#include "support/percent_encode.h"
#include "support/url.h"
#include "support/url_host.h"
#include "support/url_path.h"
#include "support/url_scheme.h"
#include "support/utf8.h"

namespace tavro::support {
namespace {

// Setting bit 0x20 folds ASCII upper case onto lower case, so one range check covers both, e.g.
// 'Q' (0x51) becomes 'q' (0x71).
bool is_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The scheme scan in parse stops at the first character outside this set; if that character is not
// ":", the input is treated as having no scheme.
bool is_scheme_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

// Buffers grown by longer inputs are given back after the parse.
constexpr size_t kKeptBufferSize = 1 << 16;

// Each case of the switch in parse reads from position p, advances it as far as it consumed, and
// picks the next state; Done ends the loop.
enum class State {
  NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
  SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File,
  FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment, Done
};

}  // namespace

// Holds the components without their delimiters; assemble joins them. One instance is reused per
// thread, so parse clears every field first, or text from the previous URL would leak into the
// next.
struct UrlParser {
  std::string cleaned;  // the input without tabs and newlines, when it had any
  std::string scheme, username, password, host, path, query, fragment;
  bool has_host = false, has_query = false, has_fragment = false, opaque = false;
  // Derived from scheme; set_scheme keeps the two in step, and is_file, is_slash and the query
  // encode set read it.
  SchemeInfo info;
  // Stays empty when no port is given or when it equals the scheme's default.
  std::optional<uint16_t> port;

  std::optional<Url> parse(std::string_view input, const Url* base);

 private:
  std::string_view preprocess(std::string_view input);
  void set_scheme(std::string_view s) {
    scheme.assign(s);
    info = scheme_info(scheme);
  }
  // A special scheme without a default port (negative default_port) is handled as file.
  bool is_file() const { return info.special && info.default_port < 0; }
  // Used for relative references that have no authority of their own, so the base's credentials,
  // host and port carry over.
  void copy_authority(const Url& base) {
    username.assign(base.username_view());
    password.assign(base.password_view());
    host.assign(base.hostname_view());
    has_host = base.has_host_;
    port = base.port_;
  }
  void copy_query(const Url& base) {
    has_query = base.has_query();
    query.assign(base.query_view());
  }
  // "?" opens the query and "#" the fragment; false for anything else.
  bool open_query_or_fragment(int c, State& state) {
    // The query is cleared because continue_from_base may already have copied the base's query; a
    // "?" in the input replaces it.
    if (c == '?') {
      query.clear();
      has_query = true;
      state = State::Query;
      return true;
    }
    if (c == '#') {
      has_fragment = true;
      state = State::Fragment;
      return true;
    }
    return false;
  }
  // Takes the base's path and query. "?" or "#" then replaces the query or fragment; any
  // other character starts a path relative to the base's (or, with `drop_path`, a new
  // one); the end keeps the base's path and query.
  void continue_from_base(const Url& base, int c, size_t& p, State& state, bool drop_path) {
    path.assign(base.pathname_view());
    copy_query(base);
    if (open_query_or_fragment(c, state)) {
      ++p;
    } else if (c != -1) {
      has_query = false;
      query.clear();
      // Set by the File state when the input begins with a drive letter, which replaces the base
      // path entirely.
      if (drop_path) path.clear();
      else shorten_path(path, is_file());
      state = State::Path;
    } else {
      state = State::Done;
    }
  }
  // A backslash counts as a slash only for special schemes.
  bool is_slash(int c) const { return c == '/' || (info.special && c == '\\'); }
  Url assemble() const;
};

// Trims leading and trailing bytes up to 0x20 (C0 controls and space), converts invalid UTF-8,
// then drops every tab, CR and LF. The returned view points into the input or into cleaned, so it
// stays valid only until the next call on this parser.
std::string_view UrlParser::preprocess(std::string_view in) {
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!in.empty() && c0_or_space(in.front())) in.remove_prefix(1);
  while (!in.empty() && c0_or_space(in.back())) in.remove_suffix(1);
  bool strip = false, ascii = true;
  for (char c : in) {
    strip |= c == '\t' || c == '\n' || c == '\r';
    ascii &= static_cast<unsigned char>(c) < 0x80;
  }
  // When there is nothing to strip or convert, the trimmed input is returned without copying.
  if (!strip && (ascii || is_valid_utf8(in))) return in;
  std::string tmp = ascii || is_valid_utf8(in) ? std::string() : to_valid_utf8(in);
  std::string_view src = tmp.empty() ? in : std::string_view(tmp);
  cleaned.clear();
  for (char c : src)
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  return cleaned;
}

// Resets the fields, preprocesses, detects the scheme, then runs the state machine until Done; any
// failing step returns nullopt before assemble.
std::optional<Url> UrlParser::parse(std::string_view input, const Url* base) {
  scheme.clear(), username.clear(), password.clear(), host.clear(), path.clear();
  query.clear(), fragment.clear();
  has_host = has_query = has_fragment = opaque = false;
  port.reset();
  info = {};

  const std::string_view in = preprocess(input);
  const size_t n = in.size();
  // Returning -1 past the end lets states test for the end of input like a character, without
  // separate bounds checks.
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  size_t p = 0;
  State state = State::NoScheme;

  // With no letter-led scheme ending in ":", p stays 0 and the state NoScheme, so the whole input
  // is read as a relative reference, e.g. "a/b" stops at "/".
  if (n > 0 && is_alpha(in[0])) {
    size_t i = 1;
    while (i < n && is_scheme_char(in[i])) ++i;
    if (i < n && in[i] == ':') {
      scheme.assign(in.substr(0, i));
      // Lowercasing makes "HTTP:" match "http" in scheme_info and in the base comparisons.
      for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
      info = scheme_info(scheme);
      p = i + 1;
      if (is_file()) {
        state = State::File;
      } else if (info.special && base && base->scheme_view() == scheme) {
        state = State::SpecialRelativeOrAuthority;
      } else if (info.special) {
        state = State::SpecialAuthoritySlashes;
      } else if (at(p) == '/') {
        state = State::PathOrAuthority;
        ++p;
      } else {
        opaque = true;
        state = State::OpaquePath;
      }
    }
  }

  while (state != State::Done) {
    const int c = at(p);
    switch (state) {
      case State::NoScheme:
        // Without a base there is nothing to resolve against. A base with an opaque path accepts
        // only a fragment: base "mailto:x" with "#f" gives "mailto:x#f".
        if (!base || (base->opaque_path_ && c != '#')) return std::nullopt;
        if (base->opaque_path_) {
          set_scheme(base->scheme_view());
          path.assign(base->pathname_view());
          opaque = true;
          copy_query(*base);
          has_fragment = true;
          state = State::Fragment;
          ++p;
        } else {
          state = base->scheme_view() == "file" ? State::File : State::Relative;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          p += 2;
        } else {
          state = State::Relative;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
          ++p;
        } else {
          state = State::Path;
        }
        break;

      case State::Relative:
        // Each branch below needs the base's scheme, so it is taken before the next character is
        // looked at.
        set_scheme(base->scheme_view());
        if (is_slash(c)) {
          state = State::RelativeSlash;
          ++p;
          break;
        }
        copy_authority(*base);
        continue_from_base(*base, c, p, state, false);
        break;

      case State::RelativeSlash:
        // For special schemes "//" or "\\" starts a new authority; a single slash falls to the
        // last branch, an absolute path on the base's authority.
        if (info.special && is_slash(c)) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else if (c == '/') {
          state = State::Authority;
          ++p;
        } else {
          copy_authority(*base);
          state = State::Path;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // Special schemes tolerate missing slashes: SpecialAuthorityIgnoreSlashes then skips any
        // number of "/" or "\", so "http:a" still has host "a".
        if (c == '/' && at(p + 1) == '/') p += 2;
        state = State::SpecialAuthorityIgnoreSlashes;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        while (at(p) == '/' || at(p) == '\\') ++p;
        state = State::Authority;
        break;

      case State::Authority: {
        // Credentials run to the last "@" before the end of the authority.
        size_t end = p;
        // The authority ends at the first "/", "?", "#" or, for special schemes, "\"; using rfind
        // within it lets "a@b@c" give userinfo "a@b" (encoded) and host "c".
        while (end < n && in[end] != '/' && in[end] != '?' && in[end] != '#' &&
               !(info.special && in[end] == '\\'))
          ++end;
        std::string_view authority = in.substr(p, end - p);
        size_t at_sign = authority.rfind('@');
        if (at_sign != std::string_view::npos) {
          if (at_sign + 1 == authority.size()) return std::nullopt;
          std::string_view userinfo = authority.substr(0, at_sign);
          size_t colon = userinfo.find(':');
          // With no colon, substr(0, npos) takes the whole userinfo as the username.
          percent_encode_append(username, userinfo.substr(0, colon), EncodeSet::Userinfo);
          if (colon != std::string_view::npos)
            percent_encode_append(password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
          p += at_sign + 1;
        }
        state = State::Host;
        break;
      }

      case State::Host: {
        size_t q = p;
        // A colon inside brackets belongs to an IPv6 address, so "[::1]:8080" splits only at the
        // colon after "]".
        bool brackets = false, port_follows = false;
        for (; q < n; ++q) {
          char ch = in[q];
          if (ch == ':' && !brackets) {
            port_follows = true;
            break;
          }
          if (ch == '/' || ch == '?' || ch == '#' || (info.special && ch == '\\')) break;
          if (ch == '[') brackets = true;
          else if (ch == ']') brackets = false;
        }
        std::string_view buffer = in.substr(p, q - p);
        // An empty host fails before a port or for special schemes; non-special schemes still pass
        // it to parse_host.
        if (buffer.empty() && (port_follows || info.special)) return std::nullopt;
        if (!parse_host(buffer, !info.special, host)) return std::nullopt;
        has_host = true;
        state = port_follows ? State::Port : State::PathStart;
        p = port_follows ? q + 1 : q;
        break;
      }

      case State::Port: {
        size_t q = p;
        uint32_t value = 0;
        while (q < n && is_digit(in[q])) value = std::min<uint32_t>(value * 10 + (in[q++] - '0'), 1u << 20);
        int d = at(q);
        if (!(d == -1 || d == '?' || d == '#' || is_slash(d))) return std::nullopt;
        if (q > p) {
          if (value > 65535) return std::nullopt;
          if (int(value) != info.default_port) port = uint16_t(value);
        }
        state = State::PathStart;
        p = q;
        break;
      }

      case State::File:
        set_scheme("file");
        // File URLs always serialise with "//", even when the host is empty.
        host.clear();
        has_host = true;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
          ++p;
        } else if (base && base->scheme_view() == "file") {
          host.assign(base->hostname_view());
          continue_from_base(*base, c, p, state, starts_with_windows_drive_letter(in.substr(p)));
        } else {
          state = State::Path;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
          ++p;
          break;
        }
        if (base && base->scheme_view() == "file") {
          host.assign(base->hostname_view());
          std::string_view base_path = base->pathname_view();
          if (!starts_with_windows_drive_letter(in.substr(p)) && base_path.size() >= 3 &&
              is_windows_drive_letter(base_path.substr(1, 2), true) &&
              (base_path.size() == 3 || base_path[3] == '/'))
            path.append(base_path.substr(0, 3));
        }
        state = State::Path;
        break;

      case State::FileHost: {
        size_t q = p;
        while (q < n && in[q] != '/' && in[q] != '\\' && in[q] != '?' && in[q] != '#') ++q;
        std::string_view buffer = in.substr(p, q - p);
        // A drive letter such as "C|" in host position leaves p unchanged, so the Path state reads
        // it and rewrites it to "C:".
        if (is_windows_drive_letter(buffer)) {
          state = State::Path;  // the letter starts the path; the host stays empty
          break;
        }
        if (!buffer.empty()) {
          if (!parse_host(buffer, false, host)) return std::nullopt;
          if (host == "localhost") host.clear();
        } else {
          host.clear();
        }
        state = State::PathStart;
        p = q;
        break;
      }

      case State::PathStart:
        // Special schemes consume one leading slash; non-special ones may go straight to a query
        // or fragment after the host, or end with an empty path.
        if (info.special) {
          if (c == '/' || c == '\\') ++p;
          state = State::Path;
        } else if (open_query_or_fragment(c, state)) {
          ++p;
        } else if (c != -1) {
          if (c == '/') ++p;
          state = State::Path;
        } else {
          state = State::Done;
        }
        break;

      case State::Path:
        // Segments run until "?", "#" or the end; p is left at that character so the query or
        // fragment can be opened.
        p = append_path_segments(path, in, p, {info.special, is_file(), true});
        state = State::Done;
        if (open_query_or_fragment(at(p), state)) ++p;
        break;

      case State::OpaquePath: {
        size_t q = p;
        while (q < n && in[q] != '?' && in[q] != '#') ++q;
        // A space right before "?" or "#" is encoded so that it survives serialisation.
        std::string_view text = in.substr(p, q - p);
        // E.g. text "a " before "?" becomes "a%20"; only C0 controls are otherwise encoded.
        if (q < n && !text.empty() && text.back() == ' ') {
          percent_encode_append(path, text.substr(0, text.size() - 1), EncodeSet::C0Control);
          path += "%20";
        } else {
          percent_encode_append(path, text, EncodeSet::C0Control);
        }
        p = q;
        state = State::Done;
        if (open_query_or_fragment(at(p), state)) ++p;
        break;
      }

      case State::Query: {
        // The query runs to the first "#"; special schemes use a separate encode set.
        size_t q = in.find('#', p);
        if (q == std::string_view::npos) q = n;
        percent_encode_append(query, in.substr(p, q - p),
                              info.special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        if (q < n) {
          has_fragment = true;
          state = State::Fragment;
          p = q + 1;
        } else {
          state = State::Done;
        }
        break;
      }

      case State::Fragment:
        // The fragment takes the rest of the input, including any later "#".
        percent_encode_append(fragment, in.substr(p), EncodeSet::Fragment);
        state = State::Done;
        break;

      case State::Done:
        break;
    }
  }
  return assemble();
}

// Builds href in one pass and records where each component starts or ends, so the view accessors
// can slice it. The 16 extra reserved bytes cover delimiters and port digits.
Url UrlParser::assemble() const {
  Url u;
  std::string& h = u.href_;
  h.reserve(scheme.size() + username.size() + password.size() + host.size() + path.size() +
            query.size() + fragment.size() + 16);
  h.append(scheme);
  h.push_back(':');
  u.scheme_end_ = uint32_t(scheme.size());
  if (has_host) {
    h.append("//");
    h.append(username);
    // Recorded before the password so the username view ends before ":".
    u.username_end_ = uint32_t(h.size());
    if (!password.empty()) {
      h.push_back(':');
      h.append(password);
    }
    if (!username.empty() || !password.empty()) h.push_back('@');
    u.host_start_ = uint32_t(h.size());
    h.append(host);
    u.host_end_ = uint32_t(h.size());
    if (port) {
      h.push_back(':');
      h.append(std::to_string(*port));
    }
  } else {
    u.username_end_ = u.host_start_ = u.host_end_ = uint32_t(h.size());
    // Without a host, a path starting with "//" would read as an authority when reparsed; "/."
    // goes before pathname_start_, so the pathname stays "//x" while href reads "s:/.//x".
    if (!opaque && path.size() > 1 && path[0] == '/' && path[1] == '/') h.append("/.");
  }
  u.pathname_start_ = uint32_t(h.size());
  h.append(path);
  if (has_query) {
    // The start offsets point at the "?" and "#" delimiters themselves.
    u.search_start_ = uint32_t(h.size());
    h.push_back('?');
    h.append(query);
  }
  if (has_fragment) {
    u.hash_start_ = uint32_t(h.size());
    h.push_back('#');
    h.append(fragment);
  }
  u.port_ = port;
  u.has_host_ = has_host;
  u.opaque_path_ = opaque;
  u.special_ = info.special;
  return u;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  if (input.size() >= UINT32_MAX / 4) return std::nullopt;  // offsets are 32-bit
  // The thread_local parser reuses its string buffers across calls on the same thread.
  thread_local UrlParser parser;
  std::optional<Url> url = parser.parse(input, base);
  // assemble copied everything into the Url's own href, so resetting the parser afterwards leaves
  // the result intact.
  if (input.size() > kKeptBufferSize) parser = UrlParser();  // don't hold on to huge buffers
  return url;
}

}  // namespace tavro::support
