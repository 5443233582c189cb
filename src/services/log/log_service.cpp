/*
 * Builds the "log" service. Its setup finds the app log directory, creates it, opens the rotating
 * app.log there, and installs a Logger over that file, standard output and standard error as the
 * process-wide sink.
 */
#include "services/log/log_service.h"

#include <glib.h>

#include <cerrno>

#include "services/log/logger.h"
#include "services/log/rotating_file.h"
#include "services/path/directories.h"
#include "support/log.h"
#include "support/os_error.h"

namespace tavro::services::log {

Status set_up_logging(const std::string& directory) {
  // g_mkdir_with_parents succeeds when the directory already exists, so a repeated start-up
  // passes; on failure, errno holds the cause.
  if (g_mkdir_with_parents(directory.c_str(), 0777) != 0)
    return fail("cannot create the log directory " + directory + ": " + support::os_error_text(errno));
  auto file = RotatingLogFile::open(directory + "/" + kFileName);
  if (!file) return fail(file.error());
  // The logger is installed only after the file opens, so a failed setup installs nothing.
  support::log::install(std::make_unique<Logger>(std::move(*file), write_stdout, write_stderr));
  return {};
}

Status set_up_log_service() {
  // The same directory the page is told for the app log code.
  auto directory = locate_directory(BaseDirectory::AppLog);
  if (!directory) return fail("cannot find the home directory for the log directory");
  return set_up_logging(*directory);
}

runtime::Service make_log_service() {
  runtime::Service service;
  service.name = kServiceName;
  // Setup uses only the located directory, not the App it is given.
  service.setup = [](runtime::App&) { return set_up_log_service(); };
  return service;
}

}  // namespace tavro::services::log
