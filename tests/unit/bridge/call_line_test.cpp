#include "bridge/call_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro::bridge {
namespace {

// Steps: 'e' takes the next place, a digit makes that place ready. Each ready step lists
// the calls that ran during it.
struct Case {
  std::string steps;
  std::vector<std::vector<int>> ran;  // per ready step
};

TEST(CallLine, RunsCallsInArrivalOrderAndEachAsSoonAsNothingWaitsAhead) {
  const std::vector<Case> cases = {
      {"e0", {{0}}},                                       // alone: runs inside its own ready
      {"eee012", {{0}, {1}, {2}}},                         // ready in order: each at once
      {"eee120", {{}, {}, {0, 1, 2}}},                     // the first is slow: the others wait for it
      {"eee201", {{}, {0}, {1, 2}}},
      {"eee021", {{0}, {}, {1, 2}}},
      {"e0ee21", {{0}, {}, {1, 2}}},                       // places taken after the line emptied
      {"ee1e20", {{}, {}, {0, 1, 2}}},
  };
  for (const auto& c : cases) {
    CallLine line;
    std::vector<int> ran;
    std::vector<std::vector<int>> seen;
    std::vector<CallLine::Ticket> tickets;
    for (char step : c.steps) {
      if (step == 'e') {
        tickets.push_back(line.enter());
        continue;
      }
      int call = step - '0';
      ran.clear();
      line.ready(tickets.at(call), [&ran, call] { ran.push_back(call); });
      seen.push_back(ran);
    }
    EXPECT_EQ(seen, c.ran) << c.steps;
    EXPECT_TRUE(line.empty()) << c.steps;
  }
}

TEST(CallLine, ACallMadeReadyWhileAnotherRunsWaitsForItToEnd) {
  CallLine line;
  std::vector<std::string> events;
  auto first = line.enter(), second = line.enter();
  line.ready(first, [&] {
    events.push_back("first starts");
    line.ready(second, [&] { events.push_back("second"); });
    events.push_back("first ends");
  });
  EXPECT_EQ(events, (std::vector<std::string>{"first starts", "first ends", "second"}));
  EXPECT_TRUE(line.empty());
}

TEST(CallLine, IsNotEmptyWhileAPlaceWaits) {
  CallLine line;
  auto first = line.enter(), second = line.enter();
  line.ready(second, [] {});
  EXPECT_FALSE(line.empty());
  line.ready(first, [] {});
  EXPECT_TRUE(line.empty());
}

}  // namespace
}  // namespace tavro::bridge
