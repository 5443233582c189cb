#pragma once
// Starting desktop launchers and named programs detached from the client.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "services/opener/launcher_chain.h"
#include "support/result.h"

namespace tavro::services::opener {

inline constexpr std::chrono::milliseconds kLauncherWatch{250};

struct LaunchOutcome {
  enum class Kind {
    Exited,       // within the watch time; `status` is the raw wait status
    Running,      // still running when the watch time ended: it has taken the target
    StartFailed,  // `error` is the system's text
    CheckFailed,  // waiting on it failed; `error` is the system's text
  };
  Kind kind;
  int status = 0;
  std::string error;
};

// Starts the launcher in a session of its own with /dev/null for its three streams and
// watches it for `watch`. One that outlives the watch is handed to a reaper thread, so no
// launcher is ever left a zombie; it is never killed.
LaunchOutcome launch_detached(const Launcher& launcher, std::chrono::milliseconds watch = kLauncherWatch);

// Tries `chain` in order until a launcher exits with 0 or keeps running. When all fail:
// the first launcher that exited with a failure, else the last that could not start.
Status open_with_launchers(const std::vector<Launcher>& chain, std::chrono::milliseconds watch = kLauncherWatch);

// The schemes an address may have to be handed to the desktop's default handler:
// http, https, mailto, tel and tavro.
bool may_hand_off(std::string_view scheme);

// The desktop's default handler for a URL or path: this system's launcher chain. Blocks
// the calling thread while the launchers are tried. This and open_with_program start
// nothing for a target holding a NUL (the system's text of EINVAL): cut there, it would be
// another address.
Status open_with_desktop_handler(std::string_view target);

// Runs `program` with `target` as its only argument, double-forked into a session of its
// own; returns once it has been executed. Its exit status is never looked at.
Status open_with_program(std::string_view target, std::string_view program);

}  // namespace tavro::services::opener
