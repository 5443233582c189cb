/*
 * Captures the arguments, the AppImage variables, the temp directory and the executable path into
 * one value at start, and derives from it the file that stands for this program.
 */
#include "runtime/launch_environment.h"

#include <cstdlib>

#include "support/running_executable.h"

namespace tavro::runtime {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

LaunchEnvironment capture_launch_environment(int argc, char** argv) {
  LaunchEnvironment env;
  env.args.assign(argv, argv + argc);
  env.appimage = env_value("APPIMAGE");
  env.appdir = env_value("APPDIR");
  auto tmp = env_value("TMPDIR");
  env.temp_dir = tmp ? *tmp : "/tmp";
  env.executable = support::running_executable();
  return env;
}

Result<std::string> resolve_program_file(const LaunchEnvironment& env) {
  // The lookup's own error text is passed on unchanged.
  if (!env.executable) return fail(env.executable.error());
  const std::string& exe = *env.executable;
  // With TMPDIR unset and APPIMAGE set, an executable at "/tmp/.mount_x/usr/bin/app" matches the
  // "/tmp/.mount_" prefix, so the AppImage path is returned instead.
  if (env.appimage && exe.starts_with(env.temp_dir + "/.mount_")) return *env.appimage;
  return exe;
}

}  // namespace tavro::runtime
