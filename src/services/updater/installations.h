#pragma once
// Installations still running when the process leaves: no working directory outlives it,
// a program file is never left between the two renames that swap it, a package tool at
// work keeps its package, and a password dialog nobody will answer to is closed.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace tavro::services::updater {

// What an installation that the exit overtook answers; nobody is left to read it.
inline constexpr char kExiting[] = "the client is exiting";

// How long an exit waits for a swap under way: two renames on one file system.
inline constexpr std::chrono::milliseconds kExitWaitForSwap{2000};
// How long it waits for a package tool: a dpkg or rpm run of the client's own package.
inline constexpr std::chrono::milliseconds kExitWaitForInstaller{10000};

class Installations {
 public:
  // A working directory an installation made; the exit removes it unless the installation
  // forgets it first. False when the process is on its way out: the caller removes it.
  bool keep(const std::filesystem::path& dir);
  void forget(const std::filesystem::path& dir);
  // The installation is done with a kept directory: true when removing it is the caller's
  // part. Once the process is on its way out it is the exit's, so the two never remove it
  // at once (the exit may then leave it: see settle_for_exit).
  bool done_with(const std::filesystem::path& dir);

  // A new file, for writing, in a kept working directory. Refused once the process is on its
  // way out: no file appears in a directory the exit is removing.
  Result<support::UniqueFd> create_file(const std::filesystem::path& file, mode_t mode);

  // Held across the two renames; the exit waits for it. Not owned when the process is on
  // its way out: the program file must stay as it is.
  std::unique_lock<std::timed_mutex> begin_swap();

  // What an installation starts: a package tool, which the exit waits for, or a password
  // dialog, which the exit closes. Refused once the process is on its way out.
  enum class Child { Installer, Prompt };
  Result<pid_t> start(Child role, const std::vector<std::string>& argv, const support::ChildOptions& options = {});
  // The exit status of a child that start() gave (-1 when killed); from its end on, the exit
  // neither waits for it nor closes it.
  Result<int> wait(pid_t pid);

  // On the way out: closes the password dialogs, waits up to `swap_bound` for a swap under
  // way and up to `installer_bound` for the children still running, then removes every
  // working directory kept. When either outlasts its bound nothing is removed: one of them
  // may hold the only copy of the old program, or the package a tool is still reading.
  // `before_waiting` runs first, on this thread, only when there is something to wait for.
  void settle_for_exit(std::chrono::milliseconds swap_bound,
                       std::chrono::milliseconds installer_bound = kExitWaitForInstaller,
                       const std::function<void()>& before_waiting = {});

  bool exiting() const;
  // Returns once the process is on its way out.
  void wait_until_exiting() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable exit_began_;
  bool exiting_ = false;
  std::set<std::filesystem::path> dirs_;
  std::map<pid_t, Child> children_;
  int starting_ = 0;  // children being started
  std::condition_variable children_ended_;
  std::timed_mutex swap_;
};

// The process's installations.
Installations& installations();

}  // namespace tavro::services::updater
