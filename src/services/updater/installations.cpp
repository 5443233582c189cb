#include "services/updater/installations.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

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

bool Installations::done_with(const std::filesystem::path& dir) {
  std::lock_guard lock(mutex_);
  if (exiting_) return false;
  dirs_.erase(dir);
  return true;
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

Result<pid_t> Installations::start(Child role, const std::vector<std::string>& argv,
                                   const support::ChildOptions& options) {
  {
    std::lock_guard lock(mutex_);
    if (exiting_) return fail(kExiting);
    ++starting_;
  }
  // Started outside the lock, which the exit takes on the main thread.
  auto pid = support::spawn_child(argv, options);
  {
    std::lock_guard lock(mutex_);
    --starting_;
    if (pid) {
      children_.emplace(*pid, role);
      // The exit began while it started: nobody will read the dialog's answer.
      if (exiting_ && role == Child::Prompt) ::kill(*pid, SIGTERM);
    }
  }
  children_ended_.notify_all();
  return pid;
}

Result<int> Installations::wait(pid_t pid) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  // Seen to end before it is reaped: until then its number is not reused, so the exit never
  // signals a stranger.
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0)
    if (errno != EINTR) break;
  {
    std::lock_guard lock(mutex_);
    children_.erase(pid);
  }
  children_ended_.notify_all();
  return support::wait_child(pid);
}

void Installations::settle_for_exit(std::chrono::milliseconds swap_bound, std::chrono::milliseconds installer_bound,
                                    const std::function<void()>& before_waiting) {
  bool children_left;
  {
    std::lock_guard lock(mutex_);
    exiting_ = true;
    for (const auto& [pid, role] : children_)
      if (role == Child::Prompt) ::kill(pid, SIGTERM);
    // From here on no child starts; those counted are the ones the wait is for.
    children_left = starting_ > 0 || !children_.empty();
  }
  exit_began_.notify_all();
  std::unique_lock swap(swap_, std::try_to_lock);
  if ((children_left || !swap.owns_lock()) && before_waiting) before_waiting();
  if (!swap.owns_lock() && !swap.try_lock_for(swap_bound)) return;
  std::set<std::filesystem::path> dirs;
  {
    std::unique_lock lock(mutex_);
    // A package tool still at work past the bound keeps its package: the directory is left
    // for the cleanup of a later installation.
    if (!children_ended_.wait_for(lock, installer_bound, [this] { return starting_ == 0 && children_.empty(); }))
      return;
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
