#pragma once
// Well-known directories by the page's numeric codes, located the XDG way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavro::services {

enum class BaseDirectory : uint16_t {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};
inline constexpr uint16_t kFirstDirectoryCode = 1;
inline constexpr uint16_t kLastDirectoryCode = 23;

// The argument layer's text for a code outside 1 to 23.
std::string invalid_directory_code_text(uint64_t code);

// Where a code points on this machine now (environment and files read at each call);
// nullopt when it cannot be determined.
std::optional<std::string> locate_directory(BaseDirectory directory);

// `path` added the way the page asks: appended (or replacing, when absolute), or for the
// resource directory rebuilt so it cannot leave it. Fails with "unknown path".
Result<std::string> resolve_directory(BaseDirectory directory, const std::optional<std::string>& path);

// The directory that holds the program's bundled resources.
std::optional<std::string> resolve_resource_dir();
// The same for an executable at `exe_path`.
std::string resource_dir_for(std::string_view exe_path);

// An entry of "user-dirs.dirs" (key such as "XDG_MUSIC_DIR"), $HOME expanded.
std::optional<std::string> user_dir_from_file(std::string_view contents, std::string_view key, std::string_view home);

}  // namespace tavro::services
