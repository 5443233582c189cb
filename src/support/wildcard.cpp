#include "support/wildcard.h"

#include <string>

#include "support/utf8.h"

namespace tavro::support {
namespace {

std::u32string code_points(std::string_view s) {
  std::string valid;
  if (!is_valid_utf8(s)) {
    valid = to_valid_utf8(s);
    s = valid;
  }
  std::u32string out;
  for (size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
  return out;
}

// Matches `c` against the bracket expression starting at p[i] == '['. Returns the
// index past its "]", or 0 when the bracket is not closed (it is then a plain "[").
size_t match_set(const std::u32string& p, size_t i, char32_t c, bool& matched) {
  size_t k = i + 1;
  bool negated = k < p.size() && p[k] == '!';
  if (negated) ++k;
  bool found = false;
  for (bool first = true; k < p.size(); first = false) {
    if (p[k] == ']' && !first) {
      matched = found != negated;
      return k + 1;
    }
    char32_t lo = p[k];
    if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
      found |= lo <= c && c <= p[k + 2];
      k += 3;
    } else {
      found |= lo == c;
      ++k;
    }
  }
  return 0;
}

}  // namespace

bool wildcard_match(std::string_view pattern_text, std::string_view text_in) {
  const std::u32string p = code_points(pattern_text), t = code_points(text_in);
  size_t pi = 0, ti = 0;
  // Where to resume after the last "*": pattern after it, and the text it may swallow next.
  size_t star_p = std::u32string::npos, star_t = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      if (p[pi] == '*') {
        star_p = ++pi;
        star_t = ti;
        continue;
      }
      if (p[pi] == '?') {
        ++pi;
        ++ti;
        continue;
      }
      if (p[pi] == '[') {
        bool matched = false;
        size_t next = match_set(p, pi, t[ti], matched);
        if (next && matched) {
          pi = next;
          ++ti;
          continue;
        }
        if (!next && t[ti] == '[') {
          ++pi;
          ++ti;
          continue;
        }
      } else if (p[pi] == t[ti]) {
        ++pi;
        ++ti;
        continue;
      }
    }
    if (star_p == std::u32string::npos) return false;
    pi = star_p;
    ti = ++star_t;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace tavro::support
