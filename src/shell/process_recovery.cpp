#include "shell/process_recovery.h"

namespace tavro::shell {

bool ProcessRecovery::held(Clock::time_point now) const {
  return !recovering_ || (finished_ && now - since_ >= kLasting);
}

RecoveryStep ProcessRecovery::terminated(Clock::time_point now) {
  RecoveryStep step = RecoveryStep::Reload;
  if (!held(now)) {
    switch (last_) {
      case RecoveryStep::Reload:
        step = RecoveryStep::ShowOffline;
        break;
      case RecoveryStep::ShowOffline:
        // Only a page the user asked for from the offline view goes back to it; when the
        // offline view never loaded, or its own process ended, one more is not loaded.
        step = moved_on_ ? RecoveryStep::ShowOffline : RecoveryStep::GiveUp;
        break;
      case RecoveryStep::GiveUp:
        step = RecoveryStep::GiveUp;
        break;
    }
  }
  recovering_ = true;
  last_ = step;
  since_ = now;
  started_ = finished_ = moved_on_ = false;
  return step;
}

void ProcessRecovery::load_started() {
  if (finished_) moved_on_ = true;
  started_ = true;
}

void ProcessRecovery::load_finished() {
  if (started_) finished_ = true;
}

bool ProcessRecovery::load_failed(bool cancelled) {
  // Only the reload itself: once it finished, a later load is the user's own.
  if (cancelled || !recovering_ || last_ != RecoveryStep::Reload || !started_ || finished_) return false;
  last_ = RecoveryStep::ShowOffline;
  // The failed load's own finish follows; only the offline view's load counts.
  started_ = finished_ = moved_on_ = false;
  return true;
}

}  // namespace tavro::shell
