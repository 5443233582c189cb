#include "services/updater/work_directory.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool is_work_directory_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// A directory `name` in `parent` that a dead installation left, emptied of `files`.
void remove_abandoned(int parent, const std::string& name, std::span<const char* const> files) {
  support::UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!dir || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) return;
  if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) return;  // its installation is under way
  bool emptied = false;
  for (const char* file : files)
    if (::unlinkat(dir.get(), file, 0) == 0) emptied = true;
  if (emptied) ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);  // fails when anything else is in it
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

Result<support::UniqueFd> claim_work_directory(const std::filesystem::path& dir) {
  support::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(support::os_error_text(errno));
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return fail(support::os_error_text(errno));
  return fd;
}

void remove_abandoned_work_directories(const std::vector<std::filesystem::path>& parents, std::string_view prefix,
                                       std::span<const char* const> files) {
  for (const auto& parent : parents) {
    support::UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) continue;
    std::error_code error;
    for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (is_work_directory_name(name, prefix)) remove_abandoned(fd.get(), name, files);
    }
  }
}

}  // namespace tavro::services::updater
