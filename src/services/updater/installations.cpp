#include "services/updater/installations.h"

#include "services/updater/work_directory.h"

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

Installations& installations() {
  static Installations* process = new Installations;  // outlives every thread that installs
  return *process;
}

}  // namespace tavro::services::updater
