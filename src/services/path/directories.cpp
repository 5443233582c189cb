/*
 * Locates the directory behind each BaseDirectory code the XDG way: an environment variable first
 * (only an absolute value counts), then a default under the home directory, with user-dirs.dirs
 * read at every call for the media folders. App directories append the app identifier to their XDG
 * base. resolve_directory then attaches the page's path, rebuilding it part by part for the
 * resource directory. Nothing is cached; environment and files are read anew at each call.
 */
#include "services/path/directories.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "context/product.h"
#include "services/path/path_text.h"
#include "support/gobject.h"

namespace tavro::services {

namespace {

using context::kAppIdentifier;
using context::kProductName;

// Adds exactly one '/' when dir lacks a trailing one: "/home/u" and "/home/u/" with "x" both give
// "/home/u/x", and an empty dir gives "/x".
std::string child(std::string dir, std::string_view name) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  dir += name;
  return dir;
}

// A set, non-empty HOME wins; otherwise the password database entry for the real uid supplies the
// home directory.
std::optional<std::string> home_dir() {
  if (const char* home = getenv("HOME"); home && *home) return std::string(home);
  // sysconf may report no limit (-1), and 16384 bytes is then used as the buffer size.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A failed lookup, no entry, or an empty home field all give nullopt rather than an empty path.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      !*found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

// A base-directory variable counts only when it holds an absolute path.
std::optional<std::string> absolute_env(const char* name) {
  const char* value = getenv(name);
  if (value && value[0] == '/') return std::string(value);
  return std::nullopt;
}

// Example: with XDG_CONFIG_HOME unset and HOME=/home/u, config_dir gives "/home/u/.config"; a
// relative XDG_CONFIG_HOME is ignored the same way.
std::optional<std::string> xdg_dir(const char* variable, std::string_view under_home) {
  if (auto value = absolute_env(variable)) return value;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return child(*home, under_home);
}

std::optional<std::string> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<std::string> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<std::string> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

// Needs both home (for $HOME expansion) and the config dir that holds user-dirs.dirs; a missing
// file or key gives nullopt, with no fallback folder name.
std::optional<std::string> user_dir(std::string_view name) {
  auto home = home_dir();
  auto config = config_dir();
  if (!home || !config) return std::nullopt;
  std::ifstream file(child(*config, "user-dirs.dirs"), std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream contents;
  contents << file.rdbuf();
  // e.g. "MUSIC" looks up XDG_MUSIC_DIR.
  std::string key = "XDG_" + std::string(name) + "_DIR";
  return user_dir_from_file(contents.str(), key, *home);
}

std::optional<std::string> app_dir(std::optional<std::string> base) {
  if (!base) return std::nullopt;
  return child(std::move(*base), kAppIdentifier);
}

// Strips spaces and tabs at both ends, and a trailing '\r' as well, so a CRLF file parses like an
// LF one.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A value as the shell would read it: double-quoted with backslash escapes, or bare.
std::string unquote(std::string_view value) {
  // An unquoted value is returned as is; a quoted one ends at the first unescaped '"', and a
  // backslash keeps the next character, so the quoted text a\"b gives a"b.
  if (value.empty() || value.front() != '"') return std::string(value);
  std::string out;
  for (size_t i = 1; i < value.size(); ++i) {
    char c = value[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < value.size()) c = value[++i];
    out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> user_dir_from_file(std::string_view contents, std::string_view key, std::string_view home) {
  std::optional<std::string> found;
  while (!contents.empty()) {
    size_t end = contents.find('\n');
    std::string_view line = trim(contents.substr(0, end));
    // A last line without '\n' consumes the rest, which ends the loop.
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    // Keys match only after trimming, and lines without '=' are skipped.
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != key) continue;
    std::string value = unquote(trim(line.substr(eq + 1)));
    // The file may only name $HOME-relative or absolute places; later lines win, as when
    // the shell sources it.
    if (value == "$HOME")
      found = std::string(home);
    else if (value.starts_with("$HOME/"))
      found = child(std::string(home), std::string_view(value).substr(6));
    else if (value.starts_with('/'))
      found = value;
  }
  // A value in any other form, such as a relative path, leaves `found` unchanged, so an earlier
  // valid line still decides.
  return found;
}

std::string invalid_directory_code_text(uint64_t code) {
  std::string text = "invalid value: " + std::to_string(code) + ", expected one of: ";
  // Lists every code in order: code 40 gives "invalid value: 40, expected one of: 1, 2, …, 23".
  for (uint16_t c = kFirstDirectoryCode; c <= kLastDirectoryCode; ++c) {
    if (c != kFirstDirectoryCode) text += ", ";
    text += std::to_string(c);
  }
  return text;
}

// Prefers ../lib/<product> beside the executable's directory, canonicalised by realpath:
// /opt/x/bin/app gives /opt/x/lib/<product>. Without it, an APPDIR variable points into that
// layout, and /usr/lib/<product> is the last choice.
std::string resource_dir_for(std::string_view exe_path) {
  // For a path with no '/', rfind gives npos and npos + 1 wraps to 0, so the result is "../lib/…"
  // relative to the current directory.
  std::string beside(exe_path.substr(0, exe_path.rfind('/') + 1));
  beside += "../lib/";
  beside += kProductName;
  struct stat info {};
  if (stat(beside.c_str(), &info) == 0) {
    std::unique_ptr<char, decltype(&free)> canonical(realpath(beside.c_str(), nullptr), &free);
    // When realpath fails even though stat succeeded, the APPDIR and /usr/lib choices are used.
    if (canonical) return canonical.get();
  }
  if (const char* appdir = getenv("APPDIR")) return std::string(appdir) + "/usr/lib/" + std::string(kProductName);
  return "/usr/lib/" + std::string(kProductName);
}

std::optional<std::string> resolve_resource_dir() {
  // /proc/self/exe links to the running executable; if it cannot be read, the result is nullopt.
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return std::nullopt;
  return resource_dir_for(exe.get());
}

// Data and LocalData share one location, as do AppData and AppLocalData; the final return covers
// values outside the enumerators.
std::optional<std::string> locate_directory(BaseDirectory directory) {
  using D = BaseDirectory;
  switch (directory) {
    case D::Audio: return user_dir("MUSIC");
    case D::Cache: return cache_dir();
    case D::Config: return config_dir();
    case D::Data:
    case D::LocalData: return data_dir();
    case D::Document: return user_dir("DOCUMENTS");
    case D::Download: return user_dir("DOWNLOAD");
    case D::Picture: return user_dir("PICTURES");
    case D::Public: return user_dir("PUBLICSHARE");
    case D::Video: return user_dir("VIDEOS");
    case D::Resource: return resolve_resource_dir();
    // TMPDIR counts only when absolute, and "/tmp" is used otherwise, so Temp is never nullopt.
    case D::Temp: return absolute_env("TMPDIR").value_or("/tmp");
    case D::AppConfig: return app_dir(config_dir());
    case D::AppData:
    case D::AppLocalData: return app_dir(data_dir());
    case D::AppCache: return app_dir(cache_dir());
    case D::AppLog: {
      auto dir = app_dir(data_dir());
      if (!dir) return std::nullopt;
      return child(std::move(*dir), "logs");
    }
    case D::Desktop: return user_dir("DESKTOP");
    case D::Executable: return xdg_dir("XDG_BIN_HOME", ".local/bin");
    case D::Font: {
      auto dir = data_dir();
      if (!dir) return std::nullopt;
      return child(std::move(*dir), "fonts");
    }
    case D::Home: return home_dir();
    // Runtime has no home fallback: without an absolute XDG_RUNTIME_DIR it is unknown.
    case D::Runtime: return absolute_env("XDG_RUNTIME_DIR");
    case D::Template: return user_dir("TEMPLATES");
  }
  return std::nullopt;
}

Result<std::string> resolve_directory(BaseDirectory directory, const std::optional<std::string>& path) {
  // A directory that cannot be located fails the call even when `path` is absolute.
  auto dir = locate_directory(directory);
  if (!dir) return fail("unknown path");
  if (!path) return std::move(*dir);
  if (directory == BaseDirectory::Resource) {
    // Every part of the request becomes a plain name, so nothing climbs out.
    std::string inside;
    for (const auto& c : path_components(*path)) {
      using Kind = PathComponent::Kind;
      if (c.kind == Kind::Current) continue;
      if (!inside.empty()) inside += '/';
      // e.g. "/../a/./b" splits into Root, Parent, a, b (the inner "." drops out) and is rebuilt
      // as "_root_/_up_/a/b" under the resource directory; a leading "." (Current) is skipped
      // above.
      inside += c.kind == Kind::Root ? std::string_view("_root_") : c.kind == Kind::Parent ? std::string_view("_up_") : c.text;
    }
    return child(std::move(*dir), inside);
  }
  // For every other directory, an absolute path replaces the base outright and a relative one is
  // appended as given.
  if (path_is_absolute(*path)) return *path;
  return child(std::move(*dir), *path);
}

}  // namespace tavro::services
