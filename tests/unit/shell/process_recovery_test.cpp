/*
 * Table-driven tests of ProcessRecovery, which decides what to do each time the web process ends.
 * run() replays a scenario string on one fresh ProcessRecovery, using times offset from a fixed
 * origin. It collects the step each ending returns, the offline-view answer for each failed load,
 * and given_up() at the end. The cases pin three things: how repeated endings escalate from Reload
 * to ShowOffline to GiveUp, which failed loads give way to the offline view, and when the given-up
 * state holds or clears.
 */
#include "shell/process_recovery.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tavro::shell {

// Lets gtest print RecoveryStep values in failure messages; indexing by int(step) assumes the
// enumerators are 0, 1 and 2 in this order.
void PrintTo(RecoveryStep step, std::ostream* out) {
  constexpr const char* kNames[] = {"Reload", "ShowOffline", "GiveUp"};
  *out << kNames[int(step)];
}

namespace {

using Step = RecoveryStep;

// One scenario as a line of events: "S" a load started, "F" it finished, "X" it failed, "C"
// it failed because another load took its place, "R" the view was started afresh, "T<ms>"
// the web process ended that many milliseconds after the scenario began. Each "T" gives one
// step, each failure whether the offline view replaces it.
struct Outcome {
  // One entry per "T" event, in order.
  std::vector<Step> steps;
  // One entry per "X" or "C" event, in order.
  std::vector<bool> offline_on_failure;
  bool given_up = false;
};

Outcome run(const std::vector<std::string>& events) {
  ProcessRecovery recovery;
  // Every "T" offset is added to this fixed origin, so the outcomes never depend on the real
  // clock.
  const auto origin = ProcessRecovery::Clock::time_point{} + std::chrono::hours(1);
  Outcome outcome;
  for (const auto& e : events) {
    if (e == "S") {
      recovery.load_started();
    } else if (e == "F") {
      recovery.load_finished();
    } else if (e == "X" || e == "C") {
      // "C" passes true, marking a load that was replaced by another load; the returned bool is
      // whether the offline view should take its place.
      outcome.offline_on_failure.push_back(recovery.load_failed(e == "C"));
    } else if (e == "R") {
      recovery.restart();
    } else {
      // Any other event is read as "T<ms>": substr(1) drops the letter, so "T179999" becomes
      // origin + 179999 ms.
      outcome.steps.push_back(recovery.terminated(origin + std::chrono::milliseconds(std::stoi(e.substr(1)))));
    }
  }
  outcome.given_up = recovery.given_up();
  return outcome;
}

// A reload counts as held only when a load started after the ending has finished and 180000 ms
// have passed since that ending. Under those rules, "T0", "S", "F", "T179999" escalates to
// ShowOffline, while the same run ending at "T180000" reloads again.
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
      {"a page killed 12 s after each load: the offline view at the second ending",
       {"S", "F", "T12000", "S", "F", "T25000"}, {Reload, ShowOffline}},
      {"a reload is held only from the full time on", {"T0", "S", "F", "T179999"}, {Reload, ShowOffline}},
      {"a reload that held: the next ending reloads again", {"T0", "S", "F", "T180000"}, {Reload, Reload}},
      {"time alone does not hold a reload that never finished", {"T0", "S", "T600000"}, {Reload, ShowOffline}},
      {"a finish without a start after the ending is the ended load's own", {"T0", "F", "T600000"},
       {Reload, ShowOffline}},
      {"a start before the ending does not count for the reload", {"S", "T0", "F", "T600000"}, {Reload, ShowOffline}},
      {"the offline view never loaded: give up", {"T0", "T1000", "T2000"}, {Reload, ShowOffline, GiveUp}},
      {"the offline view's own process ended after it loaded: give up", {"T0", "T1000", "S", "F", "T13000"},
       {Reload, ShowOffline, GiveUp}},
      {"a page asked for from the offline view ended while loading", {"T0", "T1000", "S", "F", "S", "T3000"},
       {Reload, ShowOffline, ShowOffline}},
      {"a page asked for from the offline view ended after loading", {"T0", "T1000", "S", "F", "S", "F", "T30000"},
       {Reload, ShowOffline, ShowOffline}},
      {"given up stays given up while nothing holds", {"T0", "T1000", "T2000", "T3000"},
       {Reload, ShowOffline, GiveUp, GiveUp}},
      {"the offline view held: the next ending reloads", {"T0", "T1000", "S", "F", "T181000"},
       {Reload, ShowOffline, Reload}},
      {"after a held recovery the count starts afresh",
       {"T0", "S", "F", "T200000", "S", "F", "T400000", "T401000"}, {Reload, Reload, Reload, ShowOffline}},
      {"started afresh after giving up: the next ending reloads", {"T0", "T1000", "T2000", "R", "S", "F", "T3000"},
       {Reload, ShowOffline, GiveUp, Reload}},
      {"started afresh, then ending again soon: the offline view",
       {"T0", "T1000", "T2000", "R", "S", "F", "T3000", "S", "F", "T4000"},
       {Reload, ShowOffline, GiveUp, Reload, ShowOffline}},
  };
  // The case description labels any failure.
  for (const auto& c : cases) EXPECT_EQ(run(c.events).steps, c.steps) << c.what;
}

// load_failed answers true only for a non-cancelled failure of the reload that follows an ending.
// After such a failure, the next ending counts as one past a shown offline view. So "T0", "S",
// "X", "F", "S", "F", "T5000" yields Reload and then GiveUp.
TEST(ProcessRecovery, OnlyAFailedReloadGivesWayToTheOfflineView) {
  using enum RecoveryStep;
  const struct {
    const char* what;
    std::vector<std::string> events;
    std::vector<bool> offline;
    std::vector<Step> steps;
  } cases[] = {
      {"the reload fails", {"S", "F", "T0", "S", "X"}, {true}, {Reload}},
      {"the reload fails after a held one", {"T0", "S", "F", "T200000", "S", "X"}, {true}, {Reload, Reload}},
      {"the reload is cancelled by another load", {"T0", "S", "C"}, {false}, {Reload}},
      {"a failure with no ending: the first start's own", {"S", "X"}, {false}, {}},
      {"the ended process's load fails late", {"S", "T0", "X"}, {false}, {Reload}},
      {"a failure after the reload finished is the user's own load", {"T0", "S", "F", "S", "X"}, {false}, {Reload}},
      {"the offline view's load fails", {"T0", "T1000", "S", "X"}, {false}, {Reload, ShowOffline}},
      {"the offline view after a failed reload fails too", {"T0", "S", "X", "F", "S", "X"}, {true, false}, {Reload}},
      {"the built-in page's load fails after a restart", {"T0", "T1000", "T2000", "R", "S", "X"}, {false},
       {Reload, ShowOffline, GiveUp}},
      // After the failure the endings count as after a shown offline view.
      {"the offline view's own process ends: give up", {"T0", "S", "X", "F", "S", "F", "T5000"}, {true},
       {Reload, GiveUp}},
      {"the failed load's own finish does not count as the offline view's", {"T0", "S", "X", "F", "T180000"},
       {true}, {Reload, GiveUp}},
      {"a page asked for from that offline view ends soon",
       {"T0", "S", "X", "F", "S", "F", "S", "F", "T30000"}, {true}, {Reload, ShowOffline}},
      {"that offline view held", {"T0", "S", "X", "F", "S", "F", "T180000"}, {true}, {Reload, Reload}},
  };
  for (const auto& c : cases) {
    auto outcome = run(c.events);
    EXPECT_EQ(outcome.offline_on_failure, c.offline) << c.what;
    EXPECT_EQ(outcome.steps, c.steps) << c.what;
  }
}

// given_up() reports true only after an ending that produced GiveUp, with no restart since;
// restart() clears it.
TEST(ProcessRecovery, GivenUpOnlyWhileNothingWasLoadedAfterGivingUp) {
  const struct {
    const char* what;
    std::vector<std::string> events;
    bool given_up;
  } cases[] = {
      {"no ending yet", {"S", "F"}, false},
      {"reloading", {"T0"}, false},
      {"showing the offline view", {"T0", "T1000", "S", "F"}, false},
      {"showing the offline view after a failed reload", {"T0", "S", "X", "F", "S", "F"}, false},
      {"that offline view's own process ended", {"T0", "S", "X", "F", "S", "F", "T2000"}, true},
      {"the offline view could not be shown", {"T0", "T1000", "T2000"}, true},
      {"the offline view's own process ended", {"T0", "T1000", "S", "F", "T2000"}, true},
      {"started afresh after giving up", {"T0", "T1000", "T2000", "R"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.events).given_up, c.given_up) << c.what;
}

}  // namespace
}  // namespace tavro::shell
