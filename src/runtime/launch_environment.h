#pragma once
// What this process was started with, captured once while the application is built, and the
// file that stands for this program to the desktop. The URL-scheme entry, restart and updates
// all use the one resolver, so they always agree on which file is "this program".
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace tavro::runtime {

struct LaunchEnvironment {
  std::vector<std::string> args;        // raw bytes, program name first
  std::optional<std::string> appimage;  // APPIMAGE
  std::optional<std::string> appdir;    // APPDIR
  std::string temp_dir;                 // TMPDIR, else "/tmp"
  // The running executable as it was at start: a later package update may replace the file,
  // after which the kernel only reports the old path as deleted.
  Result<std::string> executable = fail("the running executable has not been looked up");
};

// Reads the arguments, the environment and the running executable's path.
LaunchEnvironment capture_launch_environment(int argc, char** argv);

// The AppImage named by APPIMAGE when the executable runs inside an AppImage mount
// ("<temp dir>/.mount_..."), otherwise the executable itself. Fails with the system's text
// when the executable could not be found.
Result<std::string> resolve_program_file(const LaunchEnvironment& env);

}  // namespace tavro::runtime
