#pragma once
// Version detection as the program runs it: lsb_release and the release files, plus the
// getconf and uname runs, on a thread of its own started at the very beginning, so that a
// later launch that only hands over never waits for it.
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "services/os/os_version.h"

namespace tavro::services::os {

// How long the first web view waits for lsb_release before it takes the release files'
// answer. Another program may hang; the window must not hang with it.
inline constexpr std::chrono::milliseconds kVersionWait{200};

struct VersionDetection {
  // The release files alone, read before lsb_release is asked.
  std::shared_future<std::string> release_files;
  // The answer in full (lsb_release's when it names a distributor we know), handed over
  // before getconf and uname run.
  std::shared_future<std::string> version;
};

// Runs `after` on the detection thread once both answers are handed over.
VersionDetection start_version_detection(VersionSources sources, std::function<void()> after);
// The system's sources; getconf and uname after.
VersionDetection start_version_detection();

// `version` when it comes within `bound`, otherwise the release files' answer; "Unknown"
// when even that has not come by then.
std::string settled_version(const VersionDetection& detection, std::chrono::milliseconds bound);

// lsb_release found on PATH, and the release files under `root` ("" for the system's own).
VersionSources system_version_sources(std::string root = {});

}  // namespace tavro::services::os
