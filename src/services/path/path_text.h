#pragma once
// Path arithmetic on text, as the page sees it: "/" separates, "\" is an ordinary
// character, nothing on disk is looked at.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavro::services {

struct PathComponent {
  enum class Kind { Root, Current, Parent, Name };
  Kind kind;
  std::string_view text;  // the name for Name, empty otherwise
};

// A leading "/" is a root; empty and "." parts drop out, except a "." that starts a
// relative path.
std::vector<PathComponent> path_components(std::string_view path);

// Joins components back into text: "/" after a root, one "/" between the rest.
std::string components_text(const std::vector<PathComponent>& components);

// Lexical clean-up shared by join and normalize. ".." above the start of a relative path
// is kept ("../a"); above the root it vanishes. May be empty.
std::string normalize_path_text(std::string_view path);

std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& paths);
// Absolute result: each absolute text restarts from it, ".." never climbs above "/".
std::string resolve_paths_from(std::string_view cwd, const std::vector<std::string>& paths);
Result<std::string> resolve_paths(const std::vector<std::string>& paths);

Result<std::string> path_dirname(std::string_view path);
Result<std::string> path_extname(std::string_view path);
Result<std::string> path_basename(std::string_view path, const std::string* ext);
bool path_is_absolute(std::string_view path);

}  // namespace tavro::services
