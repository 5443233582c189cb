#pragma once
// The one line a record becomes in every target.
#include <chrono>
#include <string>
#include <string_view>

#include "support/log.h"

namespace tavro::services::log {

using support::log::enabled;
using support::log::Level;
using support::log::level_name;

// "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message\n", the time in UTC.
std::string format_log_line(std::chrono::system_clock::time_point when, Level level,
                            std::string_view target, std::string_view message);

}  // namespace tavro::services::log
