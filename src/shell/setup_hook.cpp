/*
 * Runs the shell's start-up steps: URL schemes registered on a worker, the deep-link listener, the
 * window toggle shortcut and a first navigation of the main web view. run_shell_setup calls them
 * in that order, and each drops its own failure so none stops the next.
 */
#include "shell/setup_hook.h"

#include "services/deep_link/deep_link_service.h"
#include "shell/presence.h"
#include "shell/window_toggle.h"
#include "support/url.h"

namespace tavro::shell {

void navigate_to_start_address(runtime::App& app, const std::optional<std::string>& server_url) {
  if (!server_url) return;
  auto window = app.window(kMainLabel);
  auto view = app.webview(kMainLabel);
  // The view labelled `main` must sit in the window `main`; a view with that label in another
  // window is left alone.
  if (!window || !view || view->window_label() != window->label()) return;
  auto url = support::Url::parse(*server_url);
  // The parsed URL's href is what gets loaded, not the raw string.
  if (!url) return;
  (void)view->navigate(url->href());
}

// The worker captures `app` by reference, so the app must outlive it.
void register_url_schemes_in_background(runtime::App& app) {
  // The desktop database rebuild can take seconds; the window is drawn meanwhile.
  app.workers().spawn([&app] { (void)services::deep_link::register_all_url_schemes(app); });
}

void listen_for_deep_links(runtime::App& app, bridge::PageBridge& bridge) {
  // The listener holds `app` by reference, so the app must outlive the bridge's listeners.
  bridge.listen(services::deep_link::kDeepLinkEvent, bridge::ListenTarget::app(),
                [&app](const bridge::NativeEvent& event) { on_deep_link_urls(app, event.payload); });
}

void register_window_toggle(runtime::App& app, services::global_shortcut::GlobalShortcuts& shortcuts) {
  using services::global_shortcut::ShortcutState;
  // Refused (the combination is held elsewhere, no keycode): the shortcut stays inactive.
  (void)shortcuts.register_shortcut(services::global_shortcut::kWindowToggleShortcut,
                                    [&app](const auto&, ShortcutState state) { toggle_main_window(app, state); });
}

Status run_shell_setup(runtime::App& app, bridge::PageBridge& bridge, std::optional<std::string> server_url,
                       services::global_shortcut::GlobalShortcuts& shortcuts) {
  register_url_schemes_in_background(app);
  listen_for_deep_links(app, bridge);
  register_window_toggle(app, shortcuts);
  navigate_to_start_address(app, server_url);
  return {};
}

}  // namespace tavro::shell
