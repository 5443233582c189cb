#pragma once
// Version detection as the program runs it: lsb_release and the release files, plus the
// getconf and uname runs, on a thread of its own started at the very beginning, so that a
// later launch that only hands over never waits for it.
#include <future>
#include <string>

#include "services/os/os_version.h"

namespace tavro::services::os {

std::shared_future<std::string> start_version_detection();

// On the calling thread.
std::string detect_version();

// lsb_release found on PATH, and the release files under `root` ("" for the system's own).
VersionSources system_version_sources(std::string root = {});

}  // namespace tavro::services::os
