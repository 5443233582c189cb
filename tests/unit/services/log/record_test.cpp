/*
 * Tests that format_log_line turns a time point, level, target and message into one bracketed line
 * ending in a line feed, with the date and time shown in UTC to whole seconds. A table of rows
 * covers the level names, zero padding, empty fields, a line feed inside the message and a
 * fraction of a second that must be cut off rather than rounded. A second test changes TZ to show
 * that the local zone has no effect, then restores it.
 */
#include "services/log/record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tavro::services::log {
namespace {

using std::chrono::sys_days;
using namespace std::chrono;

// Builds the time point from a calendar day plus a time of day; sys_days counts from the epoch in
// UTC, so the result does not depend on the process zone.
system_clock::time_point at(year_month_day day, hours h, minutes m, seconds s,
                            milliseconds ms = milliseconds(0)) {
  return sys_days(day) + h + m + s + ms;
}

// One row: the inputs to format_log_line and the exact line it must return; name labels the row
// when it fails.
struct FormatCase {
  const char* name;
  system_clock::time_point when;
  Level level;
  const char* target;
  const char* message;
  const char* line;
};

TEST(FormatLogLine, Table) {
  const FormatCase cases[] = {
      {"example", at(2026y / 3 / 3, 9h, 5min, 7s), Level::Info, "example", "x",
       "[2026-03-03][09:05:07][INFO][example] x\n"},
      {"error", at(2026y / 12 / 31, 23h, 59min, 59s), Level::Error, "tavro::services::updater",
       "boom", "[2026-12-31][23:59:59][ERROR][tavro::services::updater] boom\n"},
      {"warn without padding", at(2001y / 1 / 1, 0h, 0min, 0s), Level::Warn, "a", "b",
       "[2001-01-01][00:00:00][WARN][a] b\n"},
      {"fraction dropped, never rounded into the next day",
       at(2025y / 12 / 31, 23h, 59min, 59s, 999ms), Level::Info, "t", "m",
       "[2025-12-31][23:59:59][INFO][t] m\n"},
      {"line feed in the message kept", at(2026y / 3 / 3, 9h, 5min, 7s), Level::Info, "t",
       "first\nsecond", "[2026-03-03][09:05:07][INFO][t] first\nsecond\n"},
      {"empty target and message", at(2026y / 3 / 3, 9h, 5min, 7s), Level::Info, "", "",
       "[2026-03-03][09:05:07][INFO][] \n"},
      {"zero-padded fields", at(1970y / 2 / 9, 1h, 2min, 3s), Level::Debug, "t", "m",
       "[1970-02-09][01:02:03][DEBUG][t] m\n"},
      {"trace name", at(2026y / 3 / 3, 9h, 5min, 7s), Level::Trace, "t", "m",
       "[2026-03-03][09:05:07][TRACE][t] m\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_line(c.when, c.level, c.target, c.message), c.line) << c.name;
  }
}

TEST(FormatLogLine, UsesUtcWhateverTheLocalZone) {
  // getenv may return null, so `saved` records whether TZ existed, and `old` copies its value
  // before setenv can change it.
  const char* saved = std::getenv("TZ");
  const std::string old = saved ? saved : "";
  // Nine hours east of UTC: 23:59:59 local on 1 May is 14:59:59 UTC the same day, and
  // 08:30 local on 2 May is still 1 May in UTC.
  setenv("TZ", "XYZ-9", 1);
  // tzset makes the C library read TZ again; without it the new zone might not be used.
  tzset();
  EXPECT_EQ(format_log_line(at(2026y / 5 / 1, 14h, 59min, 59s), Level::Info, "t", "m"),
            "[2026-05-01][14:59:59][INFO][t] m\n");
  // 23:30 UTC is 08:30 on 2 May nine hours east, so a formatter using local time would print 2 May
  // here.
  EXPECT_EQ(format_log_line(at(2026y / 5 / 1, 23h, 30min, 0s), Level::Info, "t", "m"),
            "[2026-05-01][23:30:00][INFO][t] m\n");
  // Put TZ back as it was, or remove it, so later tests see the original zone.
  if (saved) setenv("TZ", old.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tavro::services::log
