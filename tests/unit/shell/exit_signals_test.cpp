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

}  // namespace
}  // namespace tavro::shell
