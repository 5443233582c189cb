#include "shell/exit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "../../support/main_loop.h"

namespace tavro::shell {
namespace {

struct SavedDispositions {
  struct sigaction saved[3];
  SavedDispositions() {
    for (int i = 0; i < 3; ++i) ::sigaction(kExitSignals[i], nullptr, &saved[i]);
  }
  ~SavedDispositions() {
    for (int i = 0; i < 3; ++i) ::sigaction(kExitSignals[i], &saved[i], nullptr);
  }
};

void set_disposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigaction(signal, &action, nullptr);
}

bool ignored(int signal) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

TEST(ExitSignals, EachSignalEndsOnTheLoopUnlessInheritedAsIgnored) {
  SavedDispositions saved;
  for (int inherited_ignored : kExitSignals) {
    for (int signal : kExitSignals) set_disposition(signal, signal == inherited_ignored ? SIG_IGN : SIG_DFL);
    std::multiset<int> ended;
    int raised = 0;
    {
      ExitSignals watched;
      watched.on_signal([&] { ended.insert(raised); });
      EXPECT_TRUE(ignored(inherited_ignored)) << inherited_ignored;
      for (int signal : kExitSignals) {
        if (signal == inherited_ignored) {
          ::raise(signal);  // ignored: the process goes on, nothing ends
          continue;
        }
        EXPECT_FALSE(ignored(signal)) << signal;
        raised = signal;
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(test::run_main_context_until([&] { return ended.count(signal) == 1; })) << signal;
      }
    }
    EXPECT_EQ(ended.size(), 2u) << "ignored " << inherited_ignored;
    EXPECT_EQ(ended.count(inherited_ignored), 0u);
  }
}

// The exit that the first signal starts may wait for an installation; a second signal (a
// repeated Ctrl+C, the session's SIGTERM after a closed window) must not kill it there.
TEST(ExitSignals, ASecondSignalAfterTheFirstWasHandledIsCaughtToo) {
  SavedDispositions saved;
  for (int signal : kExitSignals) set_disposition(signal, SIG_DFL);
  for (int signal : kExitSignals) {
    int ended = 0;
    ExitSignals watched;
    watched.on_signal([&] { ++ended; });
    ASSERT_EQ(::raise(signal), 0);
    ASSERT_TRUE(test::run_main_context_until([&] { return ended == 1; })) << signal;
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    // Checked before raising again: at its default the signal would end this test binary.
    ASSERT_NE(now.sa_handler, SIG_DFL) << "signal " << signal << " is no longer caught after the first";
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(test::run_main_context_until([&] { return ended == 2; })) << signal;
  }
}

}  // namespace
}  // namespace tavro::shell
