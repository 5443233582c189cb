/*
 * Tests DropReport, the clock-only rules behind the drop log. drop(now, kind) says whether a
 * message gets its own line, and summary(now) returns a count line once an interval has passed.
 * due() tells when that will be, and rest() gives whatever count is held. Each step is fed as the
 * handler does, own line first and then any summary that is due, and the written lines and final
 * due time are compared.
 */
#include "bridge/drop_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavro::bridge {
namespace {

using Clock = DropReport::Clock;
using std::chrono::milliseconds;

// Every test time is one hour past the clock's zero point plus ms, so at(0) and at(1000) are
// exactly one second apart.
Clock::time_point at(int64_t ms) { return Clock::time_point() + std::chrono::hours(1) + milliseconds(ms); }

// A drop at `ms`, or (no kind) the timer asking at `ms`.
struct Step {
  int64_t ms;
  std::optional<DropKind> kind;
};

// Each drop of kind `kind` at every millisecond from `from` to `to`, inclusive.
std::vector<Step> flood(int64_t from, int64_t to, DropKind kind = DropKind::kNoKey) {
  std::vector<Step> steps;
  for (int64_t ms = from; ms <= to; ++ms) steps.push_back({ms, kind});
  return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The expected summary for n held kNoKey drops; n of 1 takes the singular, giving "dropped 1 more
// page message: 1 without the bridge key first".
std::string counted(int n) {
  return "dropped " + std::to_string(n) + " more page message" + (n == 1 ? ": " : "s: ") + std::to_string(n) +
         " without the bridge key first\n";
}

TEST(DropReport, WritesTheFirstLineThenAtMostOneCountAnInterval) {
  constexpr auto kNoKey = DropKind::kNoKey, kWrongKey = DropKind::kWrongKey, kNotText = DropKind::kNotText;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> written;  // "own": the message's own line
    std::optional<int64_t> due;        // after the last step
  };
  // An interval lasts 1000 ms from the own line or summary that opens it. In the flood, the drop
  // at 0 gets its own line and drops 1 to 1000 are summed at 1000. Drops 1001 to 2000 are summed
  // at 2000 and 2001 to 3000 at 3000. The 499 drops from 3001 to 3499 wait for the timer at 4000.
  const std::vector<Case> cases = {
      {"one drop", {{0, kNoKey}}, {"own"}, std::nullopt},
      {"the timer with nothing counted", {{0, kNoKey}, {5000, {}}}, {"own"}, std::nullopt},
      {"counted until due, whatever their kinds",
       {{0, kNoKey}, {10, kWrongKey}, {20, kNotText}, {30, kNoKey}, {999, {}}},
       {"own"},
       1000},
      {"summed up when due",
       {{0, kNoKey}, {10, kWrongKey}, {20, kNotText}, {30, kNoKey}, {1000, {}}},
       {"own", "dropped 3 more page messages: 1 not text, 1 without the bridge key first, 1 with a wrong bridge key\n"},
       std::nullopt},
      {"one counted", {{0, kWrongKey}, {1, kWrongKey}, {1200, {}}},
       {"own", "dropped 1 more page message: 1 with a wrong bridge key\n"}, std::nullopt},
      {"each message alone after a quiet interval", {{0, kNoKey}, {1000, kNoKey}, {2500, kWrongKey}},
       {"own", "own", "own"}, std::nullopt},
      {"a summary starts the next interval", {{0, kNoKey}, {10, kNoKey}, {1300, {}}, {1500, kNoKey}, {2299, {}}},
       {"own", counted(1)}, 2300},
      {"a timer that comes late is caught up by the next drop", {{0, kNoKey}, {10, kNoKey}, {1700, kNoKey}},
       {"own", counted(2)}, std::nullopt},
      // 3,500 posts in 3.5 s: five lines, the last once the flood has stopped.
      {"a flood", flood(0, 3499) + std::vector<Step>{{4000, {}}},
       {"own", counted(1000), counted(1000), counted(1000), counted(499)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropReport report;
    std::vector<std::string> written;
    for (const Step& step : c.steps) {
      // As the handler does: the message's own line, then whatever count is due by now.
      if (step.kind && report.drop(at(step.ms), *step.kind)) written.push_back("own");
      if (auto summary = report.summary(at(step.ms))) written.push_back(*summary);
    }
    EXPECT_EQ(written, c.written);
    std::optional<Clock::time_point> due;
    if (c.due) due = at(*c.due);
    // due() is empty whenever nothing is counted, as in the cases where a summary has no later
    // drops after it.
    EXPECT_TRUE(report.due() == due);
  }
}

// rest() returns a held count at once, without waiting for the interval, and leaves nothing due;
// with nothing held it returns nothing.
TEST(DropReport, ACountLeftAtTheEndIsWrittenAtOnce) {
  DropReport report;
  EXPECT_EQ(report.rest(), std::nullopt);
  ASSERT_TRUE(report.drop(at(0), DropKind::kNotText));
  EXPECT_EQ(report.rest(), std::nullopt);
  ASSERT_FALSE(report.drop(at(1), DropKind::kNotText));
  EXPECT_EQ(report.rest(), "dropped 1 more page message: 1 not text\n");
  EXPECT_EQ(report.due(), std::nullopt);
}

}  // namespace
}  // namespace tavro::bridge
