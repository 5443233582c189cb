#include "services/os/version_detection.h"

#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "support/gobject.h"

namespace tavro::services::os {
namespace {

// Standard output of a program found on PATH; nothing when it cannot run or fails.
std::optional<std::string> run_for_output(std::initializer_list<const char*> command) {
  std::vector<char*> argv;
  for (const char* arg : command) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  char* out = nullptr;
  int status = 0;
  auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &out, nullptr, &status, nullptr))
    return std::nullopt;
  GCharPtr owned(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return std::string(owned ? owned.get() : "");
}

}  // namespace

VersionSources system_version_sources(std::string root) {
  return {
      .lsb_release = [] { return run_for_output({"lsb_release", "-a"}); },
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
  (void)run_for_output({"getconf", "LONG_BIT"});
  (void)run_for_output({"uname", "-m"});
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
