/*
 * Reads the /proc/self/exe link to find this process's file, turning a filesystem error code into
 * the system's errno text.
 */
#include "support/running_executable.h"

#include <filesystem>
#include <system_error>

#include "support/os_error.h"

namespace tavro::support {

Result<std::string> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec.value()));
  return path.string();
}

}  // namespace tavro::support
