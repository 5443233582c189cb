#include "services/process/relaunch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "build_config.h"
#include "support/child_process.h"
#include "support/log.h"
#include "support/os_error.h"

namespace tavro::services::process {

std::optional<std::vector<std::string>> relaunch_command(const runtime::LaunchEnvironment& env) {
  auto program = runtime::resolve_program_file(env);
  if (!program) return std::nullopt;
  std::vector<std::string> argv{*program};
  if (!env.args.empty()) argv.insert(argv.end(), env.args.begin() + 1, env.args.end());
  return argv;
}

Status start_detached(const std::vector<std::string>& argv) {
  // Only the standard streams go with it: the bus, X and web-process sockets stay ours.
  auto pid = support::spawn_child(argv);
  if (!pid) return fail(pid.error());
  return {};
}

Status engine_beside(const std::string& program) {
  std::string file = program.substr(0, program.rfind('/') + 1) + build::kEngineFile;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("failed to load " + file + ": " + support::os_error_text(errno));
  ::close(fd);
  return {};
}

void relaunch_and_exit(const runtime::LaunchEnvironment& env) {
  if (auto argv = relaunch_command(env)) {
    // The new front would load the engine only after this process is gone, and fail unseen.
    // An AppImage brings its own.
    Status started = env.executable && argv->front() == *env.executable ? engine_beside(argv->front()) : Status();
    if (started) started = start_detached(*argv);
    if (!started) support::log::error("tavro::process::restart", "failed to restart app: " + started.error());
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace tavro::services::process
