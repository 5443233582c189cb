#pragma once
// What to load into a web view whose web process has ended (killed, crashed, out of
// memory): the address it showed, so the user gets the page back; but when the process of
// that load ends again soon, the built-in page's offline view, and when even that cannot
// be shown, or its own process ends too, nothing, so a page that cannot be kept alive is
// never loaded in a loop. A view given nothing is started afresh on the user's next visit.
// A reload that fails (the server went away with the process) gives way to the offline view
// too: the engine's own error page offers no way back.
//
// "Soon" is judged on the view's own events: the load made after the last ending had not
// finished, or it finished but the ending came less than `kLasting` after the last one.
#include <chrono>

namespace tavro::shell {

enum class RecoveryStep { Reload, ShowOffline, GiveUp };

class ProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // A leaking page grows back into the out-of-memory killer within tens of seconds to a
  // minute or two, and each reload pushes the machine into memory pressure again; a page
  // that lasted longer than this is reloaded, as an ending once in a long while deserves.
  static constexpr std::chrono::minutes kLasting{3};

  // The view's web process ended at `now`; the step to take, remembered for the next one.
  RecoveryStep terminated(Clock::time_point now);
  // A load of the view started or finished. Only a finish of a load that started after the
  // last ending counts: the ended process's own load may report its end late.
  void load_started();
  void load_finished();
  // A load of the view failed; `cancelled` when another load took its place. True when it
  // was the reload of the last ending: the caller shows the offline view instead, and the
  // endings count from then on as if that ending had shown it.
  bool load_failed(bool cancelled);

  // The last step was GiveUp: the view shows no live page.
  bool given_up() const { return recovering_ && last_ == RecoveryStep::GiveUp; }
  // The view is loaded afresh: the endings so far no longer count.
  void restart() { *this = ProcessRecovery(); }

 private:
  bool held(Clock::time_point now) const;

  bool recovering_ = false;  // a step has been taken and has not yet held
  RecoveryStep last_ = RecoveryStep::Reload;
  Clock::time_point since_{};
  bool started_ = false;
  bool finished_ = false;
  bool moved_on_ = false;  // a load started after one finished: the page shown is not the step's own
};

}  // namespace tavro::shell
