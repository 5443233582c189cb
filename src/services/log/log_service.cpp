#include "services/log/log_service.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>

#include "services/log/logger.h"
#include "services/log/rotating_file.h"
#include "support/log.h"

namespace tavro::services::log {
namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

Result<std::string> log_directory(std::optional<std::string_view> xdg_data_home,
                                  std::optional<std::string_view> home,
                                  std::string_view app_identifier) {
  std::string base;
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    base = *xdg_data_home;
  } else {
    std::string home_dir;
    if (home && !home->empty()) {
      home_dir = *home;
    } else if (const char* from_passwd = g_get_home_dir()) {
      home_dir = from_passwd;  // HOME unset: the account's home directory
    }
    while (home_dir.size() > 1 && home_dir.back() == '/') home_dir.pop_back();
    if (home_dir.empty()) return fail("cannot find the home directory for the log directory");
    base = (home_dir == "/" ? "" : home_dir) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + std::string(app_identifier) + "/logs";
}

Status set_up_logging(const std::string& directory) {
  if (g_mkdir_with_parents(directory.c_str(), 0777) != 0)
    return fail("cannot create the log directory " + directory + ": " + g_strerror(errno));
  auto file = RotatingLogFile::open(directory + "/" + kFileName);
  if (!file) return fail(file.error());
  support::log::install(std::make_unique<Logger>(std::move(*file), write_stdout, write_stderr));
  return {};
}

Status set_up_log_service(std::string_view app_identifier) {
  auto directory = log_directory(env("XDG_DATA_HOME"), env("HOME"), app_identifier);
  if (!directory) return fail(directory.error());
  return set_up_logging(*directory);
}

runtime::Service make_log_service(std::string app_identifier) {
  runtime::Service service;
  service.name = kServiceName;
  service.setup = [app_identifier = std::move(app_identifier)](runtime::App&) {
    return set_up_log_service(app_identifier);
  };
  return service;
}

}  // namespace tavro::services::log
