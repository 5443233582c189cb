#pragma once
// Starting this program anew, as a restart does.
#include <optional>
#include <string>
#include <vector>

#include "runtime/launch_environment.h"
#include "support/result.h"

namespace tavro::services::process {

// The program file recorded at start-up (an update may have replaced it since) with the
// arguments this process was given; nothing when the executable was never found.
std::optional<std::vector<std::string>> relaunch_command(const runtime::LaunchEnvironment& env);

// Starts `argv` (program file first) with this process's standard streams, working
// directory and environment, and does not wait for it. The failure is the system's text.
Status start_detached(const std::vector<std::string>& argv);

// The engine library the program file beside it would load can be opened; otherwise
// "failed to load <file>: " and the system's text.
Status engine_beside(const std::string& program);

// Starts the program again (the running executable only when its engine is still there),
// writes "failed to restart app: {}" to the log when it cannot,
// and ends this process with status 0 either way.
[[noreturn]] void relaunch_and_exit(const runtime::LaunchEnvironment& env);

}  // namespace tavro::services::process
