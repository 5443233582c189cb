#pragma once
// "os": the system facts every page finds at document start, and the page's locale.
#include <future>
#include <string>

#include "runtime/service.h"

namespace tavro::services::os {

inline constexpr char kServiceName[] = "os";

// `version` is the detection started at the beginning of start-up; its page script waits
// for it only when the first web view is made.
runtime::Service make_os_service(std::shared_future<std::string> version);

}  // namespace tavro::services::os
