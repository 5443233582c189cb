#include "shell/process_recovery.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tavro::shell {

void PrintTo(RecoveryStep step, std::ostream* out) {
  constexpr const char* kNames[] = {"Reload", "ShowOffline", "GiveUp"};
  *out << kNames[int(step)];
}

namespace {

using Step = RecoveryStep;

// One scenario as a line of events: "S" a load started, "F" it finished, "T<ms>" the web
// process ended that many milliseconds after the scenario began. Each "T" gives one step.
std::vector<Step> run(const std::vector<std::string>& events) {
  ProcessRecovery recovery;
  const auto origin = ProcessRecovery::Clock::time_point{} + std::chrono::hours(1);
  std::vector<Step> steps;
  for (const auto& e : events) {
    if (e == "S") {
      recovery.load_started();
    } else if (e == "F") {
      recovery.load_finished();
    } else {
      steps.push_back(recovery.terminated(origin + std::chrono::milliseconds(std::stoi(e.substr(1)))));
    }
  }
  return steps;
}

TEST(ProcessRecovery, StepsForEachRunOfEndings) {
  using enum RecoveryStep;
  const struct {
    const char* what;
    std::vector<std::string> events;
    std::vector<Step> steps;
  } cases[] = {
      {"the first ending reloads, even before any load", {"T0"}, {Reload}},
      {"the first ending of a loaded page reloads", {"S", "F", "T5000"}, {Reload}},
      {"ending again before the reload even started", {"S", "F", "T0", "T1000"}, {Reload, ShowOffline}},
      {"ending again while the reload loads", {"T0", "S", "T1000"}, {Reload, ShowOffline}},
      {"ending again soon after the reload finished", {"T0", "S", "F", "T9000"}, {Reload, ShowOffline}},
      {"a reload is held only from the full hold on", {"T0", "S", "F", "T9999"}, {Reload, ShowOffline}},
      {"a reload that held: the next ending reloads again", {"T0", "S", "F", "T10000"}, {Reload, Reload}},
      {"time alone does not hold a reload that never finished", {"T0", "S", "T60000"}, {Reload, ShowOffline}},
      {"a finish without a start after the ending is the ended load's own", {"T0", "F", "T60000"},
       {Reload, ShowOffline}},
      {"a start before the ending does not count for the reload", {"S", "T0", "F", "T60000"}, {Reload, ShowOffline}},
      {"the offline page never loaded: give up", {"T0", "T1000", "T2000"}, {Reload, ShowOffline, GiveUp}},
      {"the offline page loaded, then the page asked from it ended", {"T0", "T1000", "S", "F", "S", "T3000"},
       {Reload, ShowOffline, ShowOffline}},
      {"given up stays given up while nothing holds", {"T0", "T1000", "T2000", "T3000"},
       {Reload, ShowOffline, GiveUp, GiveUp}},
      {"the offline page held: the next ending reloads", {"T0", "T1000", "S", "F", "T11000"},
       {Reload, ShowOffline, Reload}},
      {"after a held recovery the count starts afresh", {"T0", "S", "F", "T20000", "S", "F", "T40000", "T41000"},
       {Reload, Reload, Reload, ShowOffline}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.events), c.steps) << c.what;
}

}  // namespace
}  // namespace tavro::shell
