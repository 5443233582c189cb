/*
 * Does path arithmetic purely on text: path_components splits a path into root, current, parent
 * and name parts, and the other functions rebuild text from those parts. fold_components is the
 * shared lexical walk behind normalize, join and resolve, which differ only in whether a trailing
 * backslash acts as a separator. resolve_paths alone consults the system, to read the current
 * directory it starts from.
 */
#include "services/path/path_text.h"

#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace tavro::services {

namespace {

using Kind = PathComponent::Kind;

std::string_view last_segment(std::string_view text) {
  size_t slash = text.rfind('/');
  // Text after the last '/', or all of it when there is none: "a/b/.." gives "..".
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Drops the text's last component; a lone root stays.
void drop_last(std::string& text) {
  // e.g. "a/b" becomes "a", "/a" becomes "/", and "a" becomes empty.
  size_t slash = text.rfind('/');
  if (slash == std::string::npos)
    text.clear();
  else
    text.resize(slash == 0 ? 1 : slash);
}

}  // namespace

// Empty parts from repeated or trailing slashes drop out: "//a//b/" gives Root, a, b, and "./a/."
// gives Current, a.
std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> out;
  size_t pos = 0;
  if (!path.empty() && path.front() == '/') {
    out.push_back({Kind::Root, {}});
    pos = 1;
  }
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (part == ".") {
      // Only a "." at position 0 is kept, so "/." and "a/." keep no Current part.
      if (pos == 0) out.push_back({Kind::Current, {}});
    } else if (part == "..") {
      out.push_back({Kind::Parent, {}});
    } else if (!part.empty()) {
      // Name parts are views into `path`, so the components must not outlive it.
      out.push_back({Kind::Name, part});
    }
    pos = end + 1;
  }
  return out;
}

std::string components_text(const std::vector<PathComponent>& components) {
  std::string text;
  for (const auto& c : components) {
    if (c.kind == Kind::Root) {
      text = "/";
      continue;
    }
    if (!text.empty() && text.back() != '/') text += '/';
    text += c.kind == Kind::Current ? std::string_view(".") : c.kind == Kind::Parent ? std::string_view("..") : c.text;
  }
  return text;
}

namespace {

// Walks the components into text. A relative path keeps the ".." it cannot climb out of;
// the root swallows it. `backslash_separates`: a name after a text ending in "\" gets no
// "/" of its own (join and normalize read it so; resolve does not).
std::string fold_components(std::string_view path, bool backslash_separates) {
  std::string text;
  auto append = [&](std::string_view part) {
    // With backslash_separates, "a\" followed by name "b" gives "a\b"; without it, the result is
    // "a\/b".
    if (!text.empty() && text.back() != '/' && !(backslash_separates && text.back() == '\\')) text += '/';
    text += part;
  };
  for (const auto& c : path_components(path)) {
    switch (c.kind) {
      case Kind::Root:
        text = "/";
        break;
      case Kind::Current:
        break;
      case Kind::Parent:
        // ".." at the root is dropped: "/.." folds to "/".
        if (text == "/") break;
        // A relative path that cannot climb keeps its "..": "a/../../b" folds to "a", then "",
        // then "..", then "../b".
        if (text.empty() || last_segment(text) == "..")
          append("..");
        else
          drop_last(text);
        break;
      case Kind::Name:
        append(c.text);
        break;
    }
  }
  return text;
}

}  // namespace

std::string normalize_path_text(std::string_view path) { return fold_components(path, true); }

// An empty result becomes ".", and a trailing '/' or '\' on the input is kept: "a/b/../" folds to
// "a" and returns "a/".
std::string normalize_path(std::string_view path) {
  std::string n = normalize_path_text(path);
  if (n.empty()) n = ".";
  if (!path.empty() && (path.back() == '/' || path.back() == '\\') && n.back() != '/') n += '/';
  return n;
}

// Each non-empty part gets a '/' unless it already ends in '/' or '\', then the whole is folded:
// ["a", "", "../b"] gives "a/../b/" and then "b"; a later absolute part does not restart, so ["a",
// "/b"] gives "a/b".
std::string join_paths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    joined += p;
    if (p.back() != '/' && p.back() != '\\') joined += '/';
  }
  std::string n = normalize_path_text(joined);
  return n.empty() ? "." : n;
}

// An absolute part replaces everything before it, and others are appended after '/': cwd "/home/u"
// with ["x", "/etc", "../y"] builds "/etc/../y", which folds to "/y".
std::string resolve_paths_from(std::string_view cwd, const std::vector<std::string>& paths) {
  std::string buffer(cwd);
  for (const auto& p : paths) {
    if (!p.empty() && p.front() == '/') {
      buffer = p;
    } else {
      buffer += '/';
      buffer += p;
    }
  }
  // The buffer is absolute, so the result is too and ".." stops at the root.
  return fold_components(buffer, false);
}

Result<std::string> resolve_paths(const std::vector<std::string>& paths) {
  std::string cwd(256, '\0');
  // getcwd fails with ERANGE when the buffer is too short, so the size doubles from 256 until the
  // path fits; any other error is reported.
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return fail("failed to read current dir: " + support::os_error_text(errno));
    cwd.resize(cwd.size() * 2);
  }
  // Trims the buffer at the NUL that getcwd wrote.
  cwd.resize(cwd.find('\0'));
  return resolve_paths_from(cwd, paths);
}

// Drops the last component and rebuilds the rest: "a/b" gives "a", "/a" gives "/", "a" gives
// empty, and "" or "/" fail.
Result<std::string> path_dirname(std::string_view path) {
  auto components = path_components(path);
  if (components.empty() || (components.size() == 1 && components[0].kind == Kind::Root))
    return fail("path does not have a parent");
  components.pop_back();
  return components_text(components);
}

namespace {
// Only a path that ends in a name has one, so "a/.." and "/" give nullptr.
const PathComponent* file_name(const std::vector<PathComponent>& components) {
  if (components.empty() || components.back().kind != Kind::Name) return nullptr;
  return &components.back();
}
}  // namespace

Result<std::string> path_extname(std::string_view path) {
  auto components = path_components(path);
  const PathComponent* name = file_name(components);
  if (!name) return fail("path does not have an extension");
  size_t dot = name->text.rfind('.');
  // A dot in first position does not count, so ".bashrc" fails, "a.tar.gz" gives "gz", and "a."
  // gives an empty extension.
  if (dot == std::string_view::npos || dot == 0) return fail("path does not have an extension");
  return std::string(name->text.substr(dot + 1));
}

Result<std::string> path_basename(std::string_view path, const std::string* ext) {
  auto components = path_components(path);
  const PathComponent* name = file_name(components);
  if (!name) return fail("path does not have a basename");
  std::string_view base = name->text;
  // The suffix comes off whenever it matches, even when it is the whole name: "a.txt" with ext
  // "a.txt" gives empty.
  if (ext && base.ends_with(*ext)) base.remove_suffix(ext->size());
  return std::string(base);
}

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace tavro::services
