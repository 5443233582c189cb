#include "shell/exit_signals.h"

#include <glib-unix.h>
#include <signal.h>

namespace tavro::shell {

namespace {

bool inherited_as_ignored(int signal) {
  struct sigaction now {};
  return ::sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

}  // namespace

ExitSignals::ExitSignals() {
  for (int signal : kExitSignals) {
    if (inherited_as_ignored(signal)) continue;
    sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          if (auto* end = static_cast<std::function<void()>*>(data); *end) (*end)();
          // Kept: with the last source gone the signal's default action is back, and a
          // second one would kill the exit half-way.
          return G_SOURCE_CONTINUE;
        },
        end_.get()));
  }
}

ExitSignals::~ExitSignals() {
  for (guint source : sources_) g_source_remove(source);
}

}  // namespace tavro::shell
