#pragma once
// The distribution's version text, from lsb_release's report or the release files under /etc.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::services::os {

inline constexpr char kUnknownVersion[] = "Unknown";
inline constexpr char kRollingVersion[] = "Rolling Release";

// One to three unsigned numbers joined by "." (an optional leading "+") become
// "major.minor.patch" with the missing parts 0; any other text stays as it is (trimmed);
// no text at all is "Unknown".
std::string numeric_version_text(std::string_view text);

// The version that `lsb_release -a` reports, or nothing when its distributor is not one
// this detector knows (the release files decide then).
std::optional<std::string> version_from_lsb_release(std::string_view output);

// The version that one release file gives, or nothing when it names no known distribution.
std::optional<std::string> version_from_release_file(std::string_view path, std::string_view content);

// Read in this order; the first that can be read and names a known distribution decides.
inline constexpr std::string_view kReleaseFiles[] = {
    "/etc/os-release",    "/etc/mariner-release", "/etc/centos-release",
    "/etc/fedora-release", "/etc/alpine-release", "/etc/redhat-release",
};

struct VersionSources {
  // Standard output of `lsb_release -a`; nothing when it cannot run or fails.
  std::function<std::optional<std::string>()> lsb_release;
  // A file's content; nothing when it cannot be read.
  std::function<std::optional<std::string>(std::string_view path)> read_file;
};

std::string detect_os_version(const VersionSources& sources);
// The release files alone.
std::string version_from_release_files(const VersionSources& sources);

}  // namespace tavro::services::os
