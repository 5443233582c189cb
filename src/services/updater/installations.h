#pragma once
// Installations still running when the process leaves: no working directory outlives it,
// and a program file is never left between the two renames that swap it.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "support/result.h"
#include "support/unique_fd.h"

namespace tavro::services::updater {

// What an installation that the exit overtook answers; nobody is left to read it.
inline constexpr char kExiting[] = "the client is exiting";

class Installations {
 public:
  // A working directory an installation made; the exit removes it unless the installation
  // forgets it first. False when the process is on its way out: the caller removes it.
  bool keep(const std::filesystem::path& dir);
  void forget(const std::filesystem::path& dir);

  // A new file, for writing, in a kept working directory. Refused once the process is on its
  // way out: no file appears in a directory the exit is removing.
  Result<support::UniqueFd> create_file(const std::filesystem::path& file, mode_t mode);

  // Held across the two renames; the exit waits for it. Not owned when the process is on
  // its way out: the program file must stay as it is.
  std::unique_lock<std::timed_mutex> begin_swap();

  // On the way out: waits up to `bound` for a swap under way, then removes every working
  // directory kept. When the swap outlasts the bound nothing is removed, since one of them
  // may hold the only copy of the old program.
  void settle_for_exit(std::chrono::milliseconds bound);

  bool exiting() const;
  // Returns once the process is on its way out.
  void wait_until_exiting() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable exit_began_;
  bool exiting_ = false;
  std::set<std::filesystem::path> dirs_;
  std::timed_mutex swap_;
};

// The process's installations.
Installations& installations();

// How long an exit waits for a swap under way: two renames on one file system.
inline constexpr std::chrono::milliseconds kExitWaitForSwap{2000};

}  // namespace tavro::services::updater
