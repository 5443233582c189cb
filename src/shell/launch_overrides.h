#pragma once
// The start address that "--url" gives on the command line.
#include <optional>
#include <string>
#include <vector>

namespace tavro::shell {

struct LaunchOverrides {
  std::optional<std::string> server_url;   // verbatim (after UTF-8 repair)
  std::optional<std::string> server_host;  // host of server_url as parsed, never with a port
};

// `args` as the process got them, program path first, in the platform's bytes.
LaunchOverrides parse_launch_overrides(const std::vector<std::string>& args);

}  // namespace tavro::shell
