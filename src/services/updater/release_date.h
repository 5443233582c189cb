#pragma once
// RFC 3339 timestamps of release manifests, kept with the offset they were written in.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavro::services::updater {

struct ReleaseDate {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC
  bool operator==(const ReleaseDate&) const = default;
};

Result<ReleaseDate> parse_rfc3339(std::string_view text);

// "2026-12-16T10:00:00.5Z", "2026-12-16T10:00:00+03:00": fractional seconds only when
// not zero, trailing zeros dropped.
Result<std::string> format_rfc3339(const ReleaseDate& date);

}  // namespace tavro::services::updater
