#include "shell/launch_overrides.h"

#include "support/url.h"
#include "support/utf8.h"

namespace tavro::shell {

LaunchOverrides parse_launch_overrides(const std::vector<std::string>& args) {
  LaunchOverrides out;
  // Argument 0, the program path, is never looked at.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--url") {
      out.server_url = support::to_valid_utf8(args[i + 1]);
      break;
    }
  }
  if (!out.server_url) return out;
  // An empty host (file:///...) counts as none: it must never make hostless addresses trusted.
  if (auto url = support::Url::parse(*out.server_url); url && !url->hostname().empty())
    out.server_host = url->hostname();
  return out;
}

}  // namespace tavro::shell
