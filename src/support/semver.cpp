/*
 * Parses, prints and orders Semantic Versioning strings. parse splits off build metadata at the
 * first "+", then the pre-release at the first "-" of what remains. It reads major, minor and
 * patch with parse_number and checks each identifier list with parse_identifiers. operator<=>
 * compares the three numbers as a tuple, then the identifier lists with compare_identifiers.
 */
#include "support/semver.h"

#include <algorithm>
#include <tuple>

namespace tavro::support {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// `what` names the field in each message; for "1.02.3" the result is "invalid leading zero in
// minor version number".
Result<uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (s.empty()) return fail("empty " + std::string(what) + " version number");
  if (!all_digits(s)) return fail("unexpected character in " + std::string(what) + " version number");
  if (s.size() > 1 && s[0] == '0')
    return fail("invalid leading zero in " + std::string(what) + " version number");
  uint64_t n = 0;
  for (char c : s) {
    uint64_t digit = uint64_t(c - '0');
    // The limit is tested before multiplying, so n * 10 + digit never wraps. 18446744073709551615
    // is accepted and 18446744073709551616 is refused.
    if (n > (UINT64_MAX - digit) / 10)
      return fail("value of " + std::string(what) + " version number exceeds the maximum");
    n = n * 10 + digit;
  }
  return n;
}

// Identifiers after "-" or "+"; numeric pre-release identifiers may not have leading zeros.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  const char* what = pre_release ? "pre-release" : "build metadata";
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    // A leading, trailing or doubled dot yields an empty id and fails, so "alpha." and "a..b" are
    // both refused.
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return fail(std::string("empty identifier in ") + what);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return fail(std::string("unexpected character in ") + what);
    // Only numeric pre-release identifiers are held to this rule; build metadata "001" and mixed
    // identifiers like "0a" pass.
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id))
      return fail("invalid leading zero in pre-release identifier");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& ids) {
  std::string s;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) s += '.';
    s += ids[i];
  }
  return s;
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones; a shorter
// list that is a prefix of a longer one ranks below it.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // For "2" against "10" the lengths decide, 1 < 2, so 2 ranks lower even though "2" sorts after
    // "10" as text.
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      // Same digits without leading zeros: the longer is the larger.
      std::string_view x = a[i], y = b[i];
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // When every shared identifier is equal the shorter list ranks lower: "alpha" is below
  // "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semantic version");
  std::string_view core = text, pre, build;
  bool has_pre = false, has_build = false;
  // Splitting at "+" first lets build metadata contain "-", so "1.0.0+build-7" has no pre-release.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  SemanticVersion v;
  const char* names[] = {"major", "minor", "patch"};
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t dot = core.find('.', start);
    bool last = i == 2;
    if (!last && dot == std::string_view::npos)
      return fail(std::string("unexpected end of input while parsing ") + names[i + 1] +
                  " version number");
    if (last && dot != std::string_view::npos)
      return fail("unexpected character after patch version number");
    auto n = parse_number(core.substr(start, last ? core.npos : dot - start), names[i]);
    if (!n) return fail(n.error());
    *fields[i] = *n;
    start = dot + 1;
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return fail(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return fail(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::string SemanticVersion::to_string() const {
  std::string s = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre_release.empty()) s += '-' + join(pre_release);
  if (!build.empty()) s += '+' + join(build);
  return s;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& o) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
  // A version without a pre-release outranks one with it, so 1.0.0-rc.1 < 1.0.0.
  if (pre_release.empty() != o.pre_release.empty())
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(pre_release, o.pre_release); c != 0) return c;
  // Build metadata only breaks ties: 1.0.0 < 1.0.0+b. For 1.0.0+001 and 1.0.0+1, which
  // compare_identifiers finds equal, the final text comparison decides.
  if (build.empty() != o.build.empty())
    return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (auto c = compare_identifiers(build, o.build); c != 0) return c;
  // Build identifiers that differ only in leading zeros still are different versions.
  return join(build) <=> join(o.build);
}

}  // namespace tavro::support
