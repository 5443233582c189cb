#pragma once
// The "log" service: its setup makes the log directory, opens app.log there and installs
// the process-wide logger (file, then standard output; INFO and above; 5 MiB, keep one).
#include <optional>
#include <string>
#include <string_view>

#include "runtime/service.h"
#include "support/result.h"

namespace tavro::services::log {

inline constexpr char kServiceName[] = "log";
inline constexpr char kFileName[] = "app.log";

// Makes the directory (and its parents) when missing, opens the file and installs the
// logger. The error is the text start-up reports for this service.
Status set_up_logging(const std::string& directory);

// The service's setup: <local data>/<app id>/logs, then set_up_logging.
Status set_up_log_service();

runtime::Service make_log_service();

}  // namespace tavro::services::log
