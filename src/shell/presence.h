#pragma once
// Handlers that keep the window `main` present and answer for it.
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_bridge.h"
#include "context/access_table.h"
#include "runtime/app.h"

namespace tavro::shell {

// The application-wide answer to a page's permission request: the microphone is granted to
// a page that may call commands (page_holds_grants), everything else is left to the web
// engine. The engine tells no frame's origin, so the page is the one the view shows.
runtime::PermissionAnswer answer_permission_request(const context::CommandAccessTable& table, runtime::WebView& view,
                                                    runtime::PermissionRequestKind kind);

// Whether the page at `address`, shown in the web view `webview_label` of the window
// `window_label`, holds any grant of the command access table.
bool page_holds_grants(const context::CommandAccessTable& table, const std::string& window_label,
                       const std::string& webview_label, std::string_view address);

// Show, unminimise and focus the window `main`, requested in that order from any thread;
// nothing when there is no such window. A window left without a page (its web process kept
// ending) loads the built-in page again first.
void bring_main_window_forward(runtime::App& app);

// On every resize: "tavro-fullscreen" to all listeners of `bridge`, then the same news to
// the resized window's own page through its root element and a DOM event (once it has one).
void handle_window_event(runtime::App& app, bridge::PageBridge& bridge, runtime::Window& window,
                         const runtime::WindowEvent& event);
std::string fullscreen_sync_script(bool fullscreen);

// A later launch handed its command line over (bus thread).
void on_second_instance(runtime::App& app, const std::vector<std::string>& argv, const std::string& cwd);

// The shell's listener of "deep-link://new-url": a payload of URLs brings the window forward.
void on_deep_link_urls(runtime::App& app, std::string_view payload);

}  // namespace tavro::shell
