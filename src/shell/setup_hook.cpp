#include "shell/setup_hook.h"

#include "support/url.h"

namespace tavro::shell {

void navigate_to_start_address(runtime::App& app, const std::optional<std::string>& server_url) {
  if (!server_url) return;
  auto window = app.window(kMainLabel);
  auto view = app.webview(kMainLabel);
  if (!window || !view || view->window_label() != window->label()) return;
  auto url = support::Url::parse(*server_url);
  if (!url) return;
  (void)view->navigate(url->href());
}

Status run_shell_setup(runtime::App& app, std::optional<std::string> server_url) {
  // Steps that arrive with their services, in this order:
  // 1. URL schemes: the deep-link service's register_all_url_schemes, result dropped.
  // 2. Deep links: native listener of "deep-link://new-url" (target App) -> on_deep_link_urls.
  // 3. Global shortcut: register WindowToggleShortcut (Ctrl+Shift+Space) -> toggle_main_window.
  // ----
  navigate_to_start_address(app, server_url);
  return {};
}

}  // namespace tavro::shell
