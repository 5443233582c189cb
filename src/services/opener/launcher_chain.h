#pragma once
// The desktop launchers tried, in order, to hand a URL or path to the desktop's default
// handler.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::services::opener {

struct Launcher {
  std::string program;              // looked up on PATH when started
  std::vector<std::string> args;    // after the program
  std::vector<std::string> env;     // "NAME=value", set over the inherited environment
};

// A target beginning with "-" gets "./" in front, so a launcher without "--" cannot take
// it for an option.
std::string safe_target(std::string_view target);

// What decides whether we run under the Windows Subsystem for Linux.
struct WslProbe {
  std::string osrelease;   // /proc/sys/kernel/osrelease
  std::string version;     // /proc/version
  bool dockerenv = false;  // /.dockerenv exists
  std::string cgroup;      // /proc/self/cgroup
};
bool is_wsl(const WslProbe& probe);
// Read from the running system once; later calls give the first answer.
bool running_under_wsl();

// The target as Windows sees it: /mnt/c/x/y becomes C:\x\y, other absolute paths go
// through \\wsl$\<distro>; URLs and anything else stay as they are.
std::string windows_target(std::string_view target, std::optional<std::string_view> distro);

struct WslEnvironment {
  std::optional<std::string> distro;  // WSL_DISTRO_NAME
  std::optional<std::string> wslenv;  // WSLENV
};

// Under WSL, powershell.exe first (the target travels in the environment, never in the
// command text); then xdg-open, gio, gnome-open and the three KDE launchers.
std::vector<Launcher> launcher_chain(std::string_view target, const std::optional<WslEnvironment>& wsl);
// The chain for this system.
std::vector<Launcher> launcher_chain(std::string_view target);

// The program and its arguments, each quoted, as error texts show them.
std::string command_line(const Launcher& launcher);

}  // namespace tavro::services::opener
