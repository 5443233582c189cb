/*
 * Builds the ordered list of programs that can hand a URL or path to the desktop's default
 * handler, and decides once per process whether it runs under WSL. launcher_chain(target) reads
 * the WSL probe through running_under_wsl and the WSL_DISTRO_NAME and WSLENV variables. It then
 * calls the two-argument overload. Under WSL that overload puts a powershell.exe launcher first,
 * with the target converted by windows_target and passed through the environment, then the Linux
 * launchers. safe_target guards the launchers that get no "--", and command_line renders a
 * launcher for error texts.
 */
#include "services/opener/launcher_chain.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/json.h"
#include "support/utf8.h"

namespace tavro::services::opener {
namespace {

// Named both in the PowerShell script, which reads $env:LAUNCH_TARGET, and in the launcher's
// environment and WSLENV list; all three must stay equal for the target to reach PowerShell.
constexpr char kTargetVariable[] = "LAUNCH_TARGET";

// Stops at the first error, so a failed open reaches us as a failure status.
constexpr char kPowerShellScript[] =
    "$ErrorActionPreference = 'Stop'; $target = $env:LAUNCH_TARGET; "
    "if (Test-Path -LiteralPath $target) { Invoke-Item -LiteralPath $target } "
    "else { Start-Process -FilePath $target }";

// Case is folded for ASCII A-Z only; every other byte is compared as it is.
bool contains_ignoring_case(std::string_view text, std::string_view word) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                        [&](char a, char b) { return lower(a) == lower(b); });
  return it != text.end();
}

// A file that cannot be opened yields an empty string, not an error, which is_wsl then reads as no
// marker found.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Only '/' is turned into '\'; nothing else in the path is changed.
std::string backslashed(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

}  // namespace

// Example: "-x" becomes "./-x", while "a-b" and "/tmp/-x" stay as they are, since only a leading
// dash is checked.
std::string safe_target(std::string_view target) {
  if (target.starts_with('-')) return "./" + std::string(target);
  return std::string(target);
}

// Both conditions are needed: "microsoft" in any case in osrelease or version, and no sign of
// Docker, either a /.dockerenv file or "docker" in the cgroup text (matched case-sensitively). A
// Docker container on a WSL kernel therefore counts as not WSL.
bool is_wsl(const WslProbe& probe) {
  bool microsoft = contains_ignoring_case(probe.osrelease, "microsoft") ||
                   contains_ignoring_case(probe.version, "microsoft");
  bool docker = probe.dockerenv || probe.cgroup.find("docker") != std::string::npos;
  return microsoft && !docker;
}

// The function-local static is initialised once, thread-safely under C++ rules, so the /proc files
// are read on the first call only.
bool running_under_wsl() {
  static const bool wsl = is_wsl(WslProbe{read_file("/proc/sys/kernel/osrelease"), read_file("/proc/version"),
                                          access("/.dockerenv", F_OK) == 0, read_file("/proc/self/cgroup")});
  return wsl;
}

// Empty, relative or non-UTF-8 targets pass through unchanged, which keeps URLs as they are.
// Example: "/mnt/c/x/y" gives "C:\x\y" and "/mnt/d" gives "D:\". "/mnt/cd/x" misses the drive form
// because "d" follows the letter, so with distro "dev" it becomes "\\wsl$\dev\mnt\cd\x", and with
// no distro it stays unchanged.
std::string windows_target(std::string_view target, std::optional<std::string_view> distro) {
  if (target.empty() || !target.starts_with('/') || !support::is_valid_utf8(target)) return std::string(target);
  constexpr std::string_view kMount = "/mnt/";
  if (target.starts_with(kMount) && target.size() > kMount.size() && is_ascii_letter(target[kMount.size()])) {
    std::string_view rest = target.substr(kMount.size() + 1);
    std::string drive = std::string(1, upper(target[kMount.size()])) + ":\\";
    if (rest.empty()) return drive;
    if (rest.starts_with('/')) return drive + backslashed(rest.substr(1));
  }
  if (distro && !distro->empty()) return "\\\\wsl$\\" + std::string(*distro) + backslashed(target);
  return std::string(target);
}

std::vector<Launcher> launcher_chain(std::string_view target, const std::optional<WslEnvironment>& wsl) {
  std::vector<Launcher> chain;
  if (wsl) {
    std::string converted = windows_target(target, wsl->distro ? std::optional<std::string_view>(*wsl->distro)
                                                               : std::nullopt);
    // WSLENV lists the variables that cross into Windows processes; LAUNCH_TARGET is put ahead of
    // any existing list, joined with ':', and an unset or empty list leaves just the one name.
    std::string shared = kTargetVariable;
    if (wsl->wslenv && !wsl->wslenv->empty()) shared += ":" + *wsl->wslenv;
    chain.push_back({"powershell.exe",
                     {"-NoProfile", "-NonInteractive", "-Command", kPowerShellScript},
                     {std::string(kTargetVariable) + "=" + converted, "WSLENV=" + shared}});
  }
  // xdg-open, gio and gnome-open get the dash-guarded target; the KDE launchers get "--" and the
  // raw target instead, since "--" already ends their options.
  std::string safe = safe_target(target);
  chain.push_back({"xdg-open", {safe}, {}});
  chain.push_back({"gio", {"open", safe}, {}});
  chain.push_back({"gnome-open", {safe}, {}});
  for (const char* kde : {"kde-open6", "kde-open5", "kde-open"})
    chain.push_back({kde, {"--", std::string(target)}, {}});
  return chain;
}

std::vector<Launcher> launcher_chain(std::string_view target) {
  if (!running_under_wsl()) return launcher_chain(target, std::nullopt);
  return launcher_chain(target, WslEnvironment{env_value("WSL_DISTRO_NAME"), env_value("WSLENV")});
}

// Each part is quoted as a JSON string so spaces and quotes show unambiguously; the replace
// handler turns invalid UTF-8 into a replacement character instead of throwing.
std::string command_line(const Launcher& launcher) {
  auto quoted = [](const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string line = quoted(launcher.program);
  for (const auto& arg : launcher.args) line += " " + quoted(arg);
  return line;
}

}  // namespace tavro::services::opener
