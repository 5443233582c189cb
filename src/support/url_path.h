#pragma once
// Path handling shared by the URL parser and URL pattern canonicalisation. A path is
// kept serialised: each segment is preceded by "/".
#include <string>
#include <string_view>

namespace tavro::support {

struct PathMode {
  bool special = false;        // "\" separates segments too
  bool file = false;           // Windows drive letters are kept
  bool stop_at_query = true;   // "?" and "#" end the path
};

// Reads segments of `in` from `pos` (the start of a segment) into `path`, resolving
// "." and ".." segments and percent-encoding by the path set. Returns the position
// of the character that ended the path ("?", "#" or in.size()).
size_t append_path_segments(std::string& path, std::string_view in, size_t pos, PathMode mode);

// Removes the last segment, except a lone drive letter of a file URL.
void shorten_path(std::string& path, bool file);

// "C:" or "C|" (normalised: only "C:").
bool is_windows_drive_letter(std::string_view s, bool normalized = false);
// `s` begins with a drive letter followed by nothing or one of "/\?#".
bool starts_with_windows_drive_letter(std::string_view s);

}  // namespace tavro::support
