#pragma once
// The shell's one-time setup, run right after the window `main` exists.
#include <optional>
#include <string>

#include "bridge/page_bridge.h"
#include "runtime/app.h"
#include "services/global_shortcut/global_shortcut_service.h"
#include "support/result.h"

namespace tavro::shell {

inline constexpr char kMainLabel[] = "main";

// Sends the web view `main` to `server_url` when that parses as an absolute URL. Nothing
// happens without a window `main` with its web view; failures are dropped.
void navigate_to_start_address(runtime::App& app, const std::optional<std::string>& server_url);

// Writes the scheme handler entry and runs the desktop tools on a worker, in that order;
// nothing waits for it and its result is dropped.
void register_url_schemes_in_background(runtime::App& app);
// The shell's listener of "deep-link://new-url", for the life of the process.
void listen_for_deep_links(runtime::App& app, bridge::PageBridge& bridge);

// Ctrl+Shift+Space toggles the window `main` from now on, unless the grab is refused.
void register_window_toggle(runtime::App& app, services::global_shortcut::GlobalShortcuts& shortcuts);

// Every step runs whatever the one before did; the result is always success.
Status run_shell_setup(runtime::App& app, bridge::PageBridge& bridge, std::optional<std::string> server_url,
                       services::global_shortcut::GlobalShortcuts& shortcuts);

}  // namespace tavro::shell
