/*
 * Creates, locks, finds and clears the private directories an installation works in.
 * `work_directory_parents` lists the candidate parents, `make_work_directory` creates a directory
 * with `mkdtemp`, and `claim_work_directory` holds an exclusive `flock` on it for as long as the
 * returned descriptor lives. `remove_abandoned_work_directories` walks the same parents for names
 * that match the prefix. For each one it tries a non-blocking `flock`, so a claimed directory is
 * skipped. It then lets `leftover_fate` choose whether to remove the known files, put the program
 * copy back first, or keep everything.
 */
#include "services/updater/work_directory.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/os_error.h"

namespace tavro::services::updater {

namespace {

// An unset or empty variable both give nullopt, so the callers fall back to their defaults.
std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

bool is_work_directory_name(std::string_view name, std::string_view prefix) {
  // Exactly six characters follow the prefix, matching mkdtemp's XXXXXX. With prefix
  // "tavro-update-deb-package-", the suffix "a1B2c3" passes, while "a1B2c" and "a1B2c3.old" fail
  // on length.
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// What a directory a dead installation left holds, as far as its fate depends on it.
struct Leftover {
  bool holds_copy = false;        // its `program_copy` is there
  bool copy_is_own_file = false;  // ... a regular file of this user's, not a link
  // At the recorded path; Present: anything but a directory.
  enum class Program { Missing, Present, Unknown } program = Program::Unknown;
};

enum class LeftoverFate { Remove, PutBackThenRemove, Keep };

// A missing copy, or something back at the program path, makes the copy redundant. A path known to
// be empty with a plain copy of this user's means the copy is restored. Every other case, Unknown
// included, keeps the directory untouched.
LeftoverFate leftover_fate(const Leftover& left) {
  if (!left.holds_copy || left.program == Leftover::Program::Present) return LeftoverFate::Remove;
  if (left.program == Leftover::Program::Missing && left.copy_is_own_file) return LeftoverFate::PutBackThenRemove;
  return LeftoverFate::Keep;
}

// The program path a directory's record names: only from a plain file of this user's.
std::optional<std::string> recorded_program(int dir) {
  // Not blocking: a pipe of that name must not hold the cleanup up.
  support::UniqueFd fd(::openat(dir, kProgramRecordFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // Sizes from 1 to PATH_MAX let fstat's size set the read buffer below. The uid check rejects a
  // record that another user placed there.
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size <= 0 || st.st_size > PATH_MAX)
    return std::nullopt;
  std::string path(size_t(st.st_size), '\0');
  // A short read, such as a file that shrank after fstat, rejects the record rather than returning
  // a cut path.
  if (::pread(fd.get(), path.data(), path.size(), 0) != st.st_size) return std::nullopt;
  // The path must be absolute and contain no embedded NUL, since c_str() would end early at one.
  if (path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

// lstat does not follow links, so even a dangling symlink counts as Present. A directory at the
// path, or any failure other than ENOENT, gives Unknown, which keeps the leftover.
Leftover::Program program_at(const std::optional<std::string>& path) {
  if (!path) return Leftover::Program::Unknown;
  struct stat st;
  if (::lstat(path->c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? Leftover::Program::Unknown : Leftover::Program::Present;
  return errno == ENOENT ? Leftover::Program::Missing : Leftover::Program::Unknown;
}

// A directory `name` in `parent` that a dead installation left, emptied of `files`.
void remove_abandoned(int parent, const std::string& name, const WorkFiles& files) {
  support::UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  // O_NOFOLLOW and the uid check skip symlinks and other users' directories.
  if (!dir || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) return;
  if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) return;  // its installation is under way
  Leftover left;
  std::optional<std::string> program;
  if (files.program_copy) {
    struct stat copy;
    const bool seen = ::fstatat(dir.get(), files.program_copy, &copy, AT_SYMLINK_NOFOLLOW) == 0;
    // Any stat failure other than ENOENT counts as holding a copy, so an unreadable entry keeps
    // the directory instead of letting it be removed.
    left.holds_copy = seen || errno != ENOENT;
    left.copy_is_own_file = seen && S_ISREG(copy.st_mode) && copy.st_uid == ::geteuid();
    // The record is read only when a copy may be there. Without a copy the program path plays no
    // part, and the state stays Unknown.
    if (left.holds_copy) left.program = program_at(program = recorded_program(dir.get()));
  }
  switch (leftover_fate(left)) {
    case LeftoverFate::Keep:
      return;
    // `program` is always set here, because Missing comes only from a recorded path. If the rename
    // fails, the whole directory, copy included, stays as it is.
    case LeftoverFate::PutBackThenRemove:
      // Never over anything that appeared at the path meanwhile.
      if (::renameat2(dir.get(), files.program_copy, AT_FDCWD, program->c_str(), RENAME_NOREPLACE) != 0) return;
      break;
    case LeftoverFate::Remove:
      break;
  }
  // Only the listed names are unlinked. The directory itself goes only when at least one of them
  // was removed, so a fresh, still unclaimed directory that holds none of them survives.
  bool emptied = false;
  for (const char* file : files.names)
    if (::unlinkat(dir.get(), file, 0) == 0) emptied = true;
  if (emptied) ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);  // fails when anything else is in it
}

}  // namespace

// The order is fixed: TMPDIR or /tmp, then XDG_CACHE_HOME only when it is absolute, otherwise
// HOME/.cache, then the program's own directory. For program "tavro" with HOME=/home/u and no XDG
// variable, this gives /tmp, /home/u/.cache and ".".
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
  // mkdtemp fills in the trailing XXXXXX in place through data() and creates the directory with
  // mode 0700.
  std::string pattern = (parent / std::string(prefix)).string() + "XXXXXX";
  if (!mkdtemp(pattern.data())) return fail(support::os_error_text(errno));
  return std::filesystem::path(pattern);
}

void remove_work_directory(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Blocks while another process holds the lock and retries when interrupted. The lock lasts until
// the returned descriptor is closed.
Result<support::UniqueFd> claim_work_directory(const std::filesystem::path& dir) {
  support::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(support::os_error_text(errno));
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return fail(support::os_error_text(errno));
  return fd;
}

void remove_abandoned_work_directories(const std::vector<std::filesystem::path>& parents, std::string_view prefix,
                                       const WorkFiles& files) {
  for (const auto& parent : parents) {
    // The parent descriptor anchors the openat and unlinkat calls in remove_abandoned. A parent
    // that cannot be opened is skipped.
    support::UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) continue;
    std::error_code error;
    // The error_code overloads keep the iterator from throwing. Any iteration error silently ends
    // the scan of that parent.
    for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (is_work_directory_name(name, prefix)) remove_abandoned(fd.get(), name, files);
    }
  }
}

}  // namespace tavro::services::updater
