#include "services/os/version_detection.h"

#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/gobject.h"

namespace tavro::services::os {

VersionSources system_version_sources(std::string root) {
  return {
      .lsb_release = [] { return support::read_child_output({"lsb_release", "-a"}); },
      .read_file = [root = std::move(root)](std::string_view path) -> std::optional<std::string> {
        char* content = nullptr;
        gsize length = 0;
        if (!g_file_get_contents((root + std::string(path)).c_str(), &content, &length, nullptr))
          return std::nullopt;
        GCharPtr owned(content);
        return std::string(content, length);
      },
  };
}

std::string detect_version() {
  std::string version = detect_os_version(system_version_sources());
  // Asked for alongside the version; nothing the page sees depends on the answers.
  (void)support::read_child_output({"getconf", "LONG_BIT"});
  (void)support::read_child_output({"uname", "-m"});
  return version;
}

std::shared_future<std::string> start_version_detection() {
  std::promise<std::string> promise;
  std::shared_future<std::string> version = promise.get_future().share();
  try {
    std::thread([promise = std::move(promise)]() mutable { promise.set_value(detect_version()); }).detach();
  } catch (const std::system_error&) {
    std::promise<std::string> inline_result;
    inline_result.set_value(detect_version());
    return inline_result.get_future().share();
  }
  return version;
}

}  // namespace tavro::services::os
