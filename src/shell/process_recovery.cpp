#include "shell/process_recovery.h"

namespace tavro::shell {

bool ProcessRecovery::held(Clock::time_point now) const {
  return !recovering_ || (finished_ && now - since_ >= kHold);
}

RecoveryStep ProcessRecovery::terminated(Clock::time_point now) {
  RecoveryStep step = RecoveryStep::Reload;
  if (!held(now)) {
    switch (last_) {
      case RecoveryStep::Reload:
        step = RecoveryStep::ShowOffline;
        break;
      case RecoveryStep::ShowOffline:
        // The offline page loaded, so the user may have asked for the page again from it
        // and that page ended: back to the offline page. If it never loaded, nothing will.
        step = finished_ ? RecoveryStep::ShowOffline : RecoveryStep::GiveUp;
        break;
      case RecoveryStep::GiveUp:
        step = RecoveryStep::GiveUp;
        break;
    }
  }
  recovering_ = true;
  last_ = step;
  since_ = now;
  started_ = finished_ = false;
  return step;
}

void ProcessRecovery::load_started() { started_ = true; }

void ProcessRecovery::load_finished() {
  if (started_) finished_ = true;
}

}  // namespace tavro::shell
