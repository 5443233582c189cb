#pragma once
// "process": the page restarts the client (and, where granted, ends it).
#include "runtime/service.h"

namespace tavro::services::process {

inline constexpr char kServiceName[] = "process";

runtime::Service make_process_service();

}  // namespace tavro::services::process
