/*
 * Reads path text segment by segment into a serialised path, percent-encoding each segment by the
 * path set and resolving "." and ".." segments (including their "%2e" spellings) against what is
 * already there. The path string is the only state: segments are appended in place, and ".."
 * removes one by cutting at the last "/" through shorten_path. Windows drive letters get special
 * treatment in file mode: a lone drive letter survives "..", and "C|" as the first segment is
 * rewritten to "C:".
 */
#include "support/url_path.h"

#include "support/percent_encode.h"

namespace tavro::support {
namespace {

bool is_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool is_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// Each "." position may also be spelled "%2e" or "%2E", so lengths 2, 4 and 6 cover every mix,
// e.g. "%2e." has length 4.
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_dot(s.substr(1))) || (is_dot(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_dot(s.substr(0, 3)) && is_dot(s.substr(3));
    default:
      return false;
  }
}

}  // namespace

bool is_windows_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// In file mode a path of just "/C:" is never shortened.
void shorten_path(std::string& path, bool file) {
  if (file && path.size() == 3 && is_windows_drive_letter(std::string_view(path).substr(1), true))
    return;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) path.resize(slash);
}

size_t append_path_segments(std::string& path, std::string_view in, size_t p, PathMode mode) {
  // seg is the index of the "/" before the current segment; the segment is checked after encoding,
  // so "%2E" written by the input is matched as text.
  size_t seg = path.size();
  path.push_back('/');
  for (;;) {
    // Copy the run of ordinary characters, encoding as needed.
    size_t q = p;
    while (q < in.size()) {
      char c = in[q];
      if (c == '/' || (mode.special && c == '\\') || (mode.stop_at_query && (c == '?' || c == '#')))
        break;
      ++q;
    }
    percent_encode_append(path, in.substr(p, q - p), EncodeSet::Path);
    p = q;
    const bool slash = p < in.size() && (in[p] == '/' || in[p] == '\\');
    std::string_view segment = std::string_view(path).substr(seg + 1);
    if (is_double_dot(segment)) {
      path.resize(seg);
      shorten_path(path, mode.file);
      // A ".." or "." at the end keeps a trailing slash: "/a/b/.." becomes "/a/".
      if (!slash) path.push_back('/');
    } else if (is_dot(segment)) {
      path.resize(seg);
      if (!slash) path.push_back('/');
    } else if (mode.file && seg == 0 && is_windows_drive_letter(segment)) {
      // Only the first segment of a file path is normalised: "C|" becomes "C:".
      path[seg + 2] = ':';
    }
    if (!slash) return p;
    ++p;
    seg = path.size();
    path.push_back('/');
  }
}

}  // namespace tavro::support
