#include "services/process/relaunch.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions)) return fail(support::os_error_text(error));
  // Only the standard streams go with it: the bus, X and web-process sockets stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  support::CStrings env{support::child_environment(), {}};
  int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.get());
  posix_spawn_file_actions_destroy(&actions);
  if (error) return fail(support::os_error_text(error));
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
