#pragma once
// Levels and the one line a record becomes in every target.
#include <chrono>
#include <string>
#include <string_view>

namespace tavro::services::log {

// Most to least severe; the numeric order is what the threshold compares.
enum class Level { Error = 1, Warn, Info, Debug, Trace };

inline constexpr Level kThreshold = Level::Info;
inline constexpr bool enabled(Level level) { return level <= kThreshold; }

std::string_view level_name(Level level);

// "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message\n", the time in UTC.
std::string format_log_line(std::chrono::system_clock::time_point when, Level level,
                            std::string_view target, std::string_view message);

}  // namespace tavro::services::log
