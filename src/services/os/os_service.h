#pragma once
// "os": the system facts every page finds at document start, and the page's locale.
#include <chrono>
#include <string>

#include "runtime/service.h"
#include "services/os/version_detection.h"

namespace tavro::services::os {

inline constexpr char kServiceName[] = "os";

// `detection` is the one started at the beginning of start-up. The page script settles the
// version when the first web view is made, waiting at most `wait`; every page gets that one.
runtime::Service make_os_service(VersionDetection detection, std::chrono::milliseconds wait = kVersionWait);

}  // namespace tavro::services::os
