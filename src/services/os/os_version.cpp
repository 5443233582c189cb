/*
 * Works out the Linux distribution's version text. It tries lsb_release output first, when that
 * output names a known distributor, then a fixed series of release files, and falls back to
 * kUnknownVersion. The parsers take text rather than files, so VersionSources decides where output
 * and file contents come from. Versions of one to three dotted numbers are normalised to three
 * parts; anything else is returned trimmed, as it stands.
 */
#include "services/os/os_version.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace tavro::services::os {
namespace {

// Compared exactly, case included, with the first word after "Distributor ID:".
constexpr std::string_view kLsbDistributors[] = {
    "Uos",        "Pop",         "AOSC",         "Arch",        "Kali",         "Pika",
    "SUSE",       "Artix",       "NixOS",        "Solus",       "Zorin",        "Amazon",
    "CentOS",     "Debian",      "Fedora",       "Garuda",      "Gentoo",       "Ubuntu",
    "Bluefin",    "cachyos",     "Mariner",      "openSUSE",    "Raspbian",     "Alpaquita",
    "ALT Linux",  "AmazonAMI",   "Linuxmint",    "openEuler",   "VoidLinux",    "Elementary",
    "MaboxLinux", "EndeavourOS", "Manjaro-ARM",  "NobaraLinux", "OpenCloudOS",  "Fedora Linux",
    "ManjaroLinux", "OracleServer", "RedHatEnterprise", "UltramarineLinux", "RedHatEnterpriseServer",
};

// Matched exactly against the unquoted ID value from /etc/os-release.
constexpr std::string_view kOsReleaseIds[] = {
    "ol",          "Uos",         "amzn",          "aosc",         "arch",
    "kali",        "neon",        "pika",          "rhel",         "sled",
    "sles",        "void",        "artix",         "nixos",        "rocky",
    "zorin",       "alpine",      "centos",        "debian",       "fedora",
    "nobara",      "ubuntu",      "archarm",       "bazzite",      "bluefin",
    "cachyos",     "mariner",     "altlinux",      "opensuse",     "sles_sap",
    "almalinux",   "alpaquita",   "instantos",     "linuxmint",    "openEuler",
    "elementary",  "manjaro-arm", "opencloudos",   "ultramarine",  "opensuse-leap",
    "opensuse-microos", "opensuse-tumbleweed",
};

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The run of non-blank characters after `label` on its line; empty when there is none.
std::string_view word_after(std::string_view text, std::string_view label) {
  // Uses the first occurrence of the label anywhere in the text. Spaces and tabs after it are
  // skipped but a newline is not, so a label with nothing after it on its line gives an empty
  // word.
  size_t at = text.find(label);
  if (at == std::string_view::npos) return {};
  at += label.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  size_t end = at;
  while (end < text.size() && !is_space(text[end])) ++end;
  return text.substr(at, end - at);
}

// The blank-separated word that follows the first word equal to `word`.
std::string_view word_following(std::string_view text, std::string_view word) {
  // Example: in "CentOS Linux release 7.9.2009 (Core)" the word after "release" is "7.9.2009"; a
  // matching word at the very end of the text gives empty.
  bool take = false;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (end == at) break;
    std::string_view current = text.substr(at, end - at);
    if (take) return current;
    take = current == word;
    at = end;
  }
  return {};
}

// The value of "KEY=value" in os-release form, without enclosing quotes.
std::optional<std::string_view> os_release_value(std::string_view content, std::string_view key) {
  // A key must start its line with no leading blanks, and the first matching line wins. A quote
  // pair is removed only when both ends hold the same quote. Example: VERSION_ID="22.04" gives
  // 22.04, and "KEY=" gives an empty value.
  while (!content.empty()) {
    size_t eol = content.find('\n');
    std::string_view line = content.substr(0, eol);
    content = eol == std::string_view::npos ? std::string_view{} : content.substr(eol + 1);
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') continue;
    std::string_view value = trim(line.substr(key.size() + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

// Every character must be a digit and the value must fit in 64 bits; from_chars rejects a sign or
// leading blanks.
bool parse_number(std::string_view digits, uint64_t& out) {
  if (digits.empty()) return false;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::string numeric_version_text(std::string_view text) {
  text = trim(text);
  if (text.empty()) return kUnknownVersion;
  std::string_view rest = text.starts_with('+') ? text.substr(1) : text;
  std::array<uint64_t, 3> parts{};
  size_t count = 0;
  bool numeric = true;
  while (numeric) {
    size_t dot = rest.find('.');
    numeric = count < parts.size() && parse_number(rest.substr(0, dot), parts[count]);
    ++count;
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  if (!numeric) return std::string(text);
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

// nullopt means an unlisted distributor, so the release files are tried next. A missing release,
// or one that begins or ends with '.', counts as unknown, and "rolling" gets its own text.
std::optional<std::string> version_from_lsb_release(std::string_view output) {
  if (!listed(kLsbDistributors, word_after(output, "Distributor ID:"))) return std::nullopt;
  std::string_view release = word_after(output, "Release:");
  if (release.starts_with('.') || release.ends_with('.')) release = {};
  if (release.empty()) return kUnknownVersion;
  if (release == "rolling") return kRollingVersion;
  return numeric_version_text(release);
}

// nullopt, for an os-release with an unlisted or missing ID or for any other path, lets the caller
// move on to the next file. A listed ID without VERSION_ID yields kUnknownVersion through the
// empty text.
std::optional<std::string> version_from_release_file(std::string_view path, std::string_view content) {
  if (path == "/etc/os-release") {
    auto id = os_release_value(content, "ID");
    if (!id || !listed(kOsReleaseIds, *id)) return std::nullopt;
    return numeric_version_text(os_release_value(content, "VERSION_ID").value_or(""));
  }
  if (path == "/etc/mariner-release") return numeric_version_text(word_following(content, "CBL-Mariner"));
  if (path == "/etc/alpine-release") return numeric_version_text(content);
  if (path == "/etc/centos-release" || path == "/etc/fedora-release" || path == "/etc/redhat-release")
    return numeric_version_text(word_following(content, "release"));
  return std::nullopt;
}

// An absent lsb_release output, or one naming an unknown distributor, falls through to the release
// files.
std::string detect_os_version(const VersionSources& sources) {
  if (auto output = sources.lsb_release()) {
    if (auto version = version_from_lsb_release(*output)) return *version;
  }
  return version_from_release_files(sources);
}

// Files are tried in kReleaseFiles order. One that cannot be read or gives nullopt is skipped, and
// the first version found wins.
std::string version_from_release_files(const VersionSources& sources) {
  for (std::string_view path : kReleaseFiles) {
    auto content = sources.read_file(path);
    if (!content) continue;
    if (auto version = version_from_release_file(path, *content)) return *version;
  }
  return kUnknownVersion;
}

}  // namespace tavro::services::os
