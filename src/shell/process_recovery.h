#pragma once
// What to load into a web view whose web process has ended (killed, crashed, out of
// memory): the address it showed, so the user gets the page back; but when the process of
// that load ends again at once, the built-in page's offline view, and when even that cannot
// be shown, nothing, so a page that cannot be kept alive is never loaded in a loop.
//
// "At once" is judged on the view's own events: the load made after the last ending had
// not finished, or it finished but its process lived less than `kHold` after it began.
#include <chrono>

namespace tavro::shell {

enum class RecoveryStep { Reload, ShowOffline, GiveUp };

class ProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kHold{10};

  // The view's web process ended at `now`; the step to take, remembered for the next one.
  RecoveryStep terminated(Clock::time_point now);
  // A load of the view started or finished. Only a finish of a load that started after the
  // last ending counts: the ended process's own load may report its end late.
  void load_started();
  void load_finished();

 private:
  bool held(Clock::time_point now) const;

  bool recovering_ = false;  // a step has been taken and has not yet held
  RecoveryStep last_ = RecoveryStep::Reload;
  Clock::time_point since_{};
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace tavro::shell
