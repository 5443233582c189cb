#pragma once
// Runs a desktop tool to its end, sharing this program's standard streams.
#include <string>
#include <vector>

#include "support/result.h"

namespace tavro::services::deep_link {

// "exit status: 3", or "signal: 9" for a tool that was killed.
std::string exit_description(int wait_status);

// Searches PATH. Fails with the system's text when the tool cannot start, or with
// "OS command `{program}` failed: {exit description}" when it ends unsuccessfully.
Status run_os_command(const std::string& program, const std::vector<std::string>& args);

}  // namespace tavro::services::deep_link
