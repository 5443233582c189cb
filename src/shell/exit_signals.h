#pragma once
// SIGTERM (the session at logout), SIGINT and SIGHUP end the client the way closing its last
// window does: the loop ends, the exit hooks run (an installation under way is waited for,
// for a bounded time and with the windows already off the screen, and a password dialog it
// opened is closed) and the process exits with status 0. The signals stay watched until
// then, so a second one during that wait changes nothing. A signal the client inherited as
// ignored stays ignored, as `nohup` expects. The signals arrive as main-loop sources, never
// in a handler of ours.
#include <glib.h>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace tavro::shell {

inline constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

class ExitSignals {
 public:
  // Watches, from now on, each exit signal not inherited as ignored; made first thing at
  // start, so the dispositions read are the inherited ones.
  ExitSignals();
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

  // What a signal does, on the thread that runs the default main context. The sources are
  // dispatched only by the loop, which starts after this is set; a signal that came before
  // waits for it.
  void on_signal(std::function<void()> end) { *end_ = std::move(end); }

 private:
  std::unique_ptr<std::function<void()>> end_ = std::make_unique<std::function<void()>>();
  std::vector<guint> sources_;
};

}  // namespace tavro::shell
