/*
 * Turns one log record into the single text line every target writes: the time is floored to whole
 * seconds and broken into UTC fields with gmtime_r, printed into a bracketed stamp with snprintf,
 * then followed by the level name, the target and the message, ending in a newline.
 */
#include "services/log/record.h"

#include <cstdio>
#include <ctime>

namespace tavro::services::log {

std::string format_log_line(std::chrono::system_clock::time_point when, Level level,
                            std::string_view target, std::string_view message) {
  // Whole seconds, floored, so a time just before midnight never rounds into the next day.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(when));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[40];
  const int n = std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]",
                              utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                              utc.tm_min, utc.tm_sec);
  std::string line;
  // Of the 12 spare bytes, 6 go to the brackets, space and newline appended below, and the rest
  // cover a short level name.
  line.reserve(static_cast<std::size_t>(n) + target.size() + message.size() + 12);
  line.append(stamp, static_cast<std::size_t>(n));
  line += '[';
  line += level_name(level);
  line += "][";
  line += target;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

}  // namespace tavro::services::log
