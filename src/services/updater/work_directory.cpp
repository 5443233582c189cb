#include "services/updater/work_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>

#include "support/os_error.h"

namespace tavro::services::updater {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::vector<std::filesystem::path> work_directory_parents(const std::filesystem::path& program_file) {
  std::vector<std::filesystem::path> parents;
  parents.push_back(env_path("TMPDIR").value_or("/tmp"));
  if (auto cache = env_path("XDG_CACHE_HOME"); cache && cache->is_absolute()) {
    parents.push_back(*cache);
  } else if (auto home = env_path("HOME")) {
    parents.push_back(*home / ".cache");
  }
  parents.push_back(program_file.parent_path().empty() ? std::filesystem::path(".") : program_file.parent_path());
  return parents;
}

Result<std::filesystem::path> make_work_directory(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / std::string(prefix)).string() + "XXXXXX";
  if (!mkdtemp(pattern.data())) return fail(support::os_error_text(errno));
  return std::filesystem::path(pattern);
}

void remove_work_directory(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace tavro::services::updater
