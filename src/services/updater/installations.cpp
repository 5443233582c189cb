#include "services/updater/installations.h"

#include <fcntl.h>

#include <cerrno>

#include "services/updater/work_directory.h"
#include "support/os_error.h"
#include "support/thread_role.h"

namespace tavro::services::updater {

bool Installations::keep(const std::filesystem::path& dir) {
  std::lock_guard lock(mutex_);
  if (exiting_) return false;
  dirs_.insert(dir);
  return true;
}

void Installations::forget(const std::filesystem::path& dir) {
  std::lock_guard lock(mutex_);
  dirs_.erase(dir);
}

Result<support::UniqueFd> Installations::create_file(const std::filesystem::path& file, mode_t mode) {
  std::lock_guard lock(mutex_);
  if (exiting_) return fail(kExiting);
  support::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return fail(support::os_error_text(errno));
  return fd;
}

std::unique_lock<std::timed_mutex> Installations::begin_swap() {
  std::unique_lock swap(swap_);
  if (exiting()) swap.unlock();
  return swap;
}

void Installations::settle_for_exit(std::chrono::milliseconds bound) {
  {
    std::lock_guard lock(mutex_);
    exiting_ = true;
  }
  exit_began_.notify_all();
  std::unique_lock swap(swap_, bound);
  if (!swap.owns_lock()) return;
  std::set<std::filesystem::path> dirs;
  {
    std::lock_guard lock(mutex_);
    dirs.swap(dirs_);
  }
  for (const auto& dir : dirs) remove_work_directory(dir);
}

bool Installations::exiting() const {
  std::lock_guard lock(mutex_);
  return exiting_;
}

void Installations::wait_until_exiting() const {
  TAVRO_NEVER_ON_MAIN_THREAD();
  std::unique_lock lock(mutex_);
  exit_began_.wait(lock, [this] { return exiting_; });
}

Installations& installations() {
  static Installations* process = new Installations;  // outlives every thread that installs
  return *process;
}

}  // namespace tavro::services::updater
