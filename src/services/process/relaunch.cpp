#include "services/process/relaunch.h"

#include <cstdio>
#include <cstdlib>

#include "support/child_process.h"
#include "support/log.h"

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

void relaunch_and_exit(const runtime::LaunchEnvironment& env) {
  if (auto argv = relaunch_command(env)) {
    if (Status started = start_detached(*argv); !started)
      support::log::error("tavro::process::restart", "failed to restart app: " + started.error());
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace tavro::services::process
