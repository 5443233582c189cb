#include "shell/presence.h"

#include "bridge/dispatch.h"
#include "runtime/main_thread.h"
#include "services/deep_link/launch_url.h"
#include "shell/setup_hook.h"
#include "shell/web_process_watch.h"

namespace tavro::shell {

using runtime::PermissionAnswer;
using runtime::PermissionRequestKind;

bool page_holds_grants(const context::CommandAccessTable& table, const std::string& window_label,
                       const std::string& webview_label, std::string_view address) {
  auto url = support::Url::parse(address);
  if (!url) return false;
  context::CallOrigin origin = bridge::is_local_page(*url);
  for (const auto& [command, grants] : table.allowed())
    if (table.check_command_access(command, window_label, webview_label, origin)) return true;
  return false;
}

PermissionAnswer answer_permission_request(const context::CommandAccessTable& table, runtime::WebView& view,
                                           PermissionRequestKind kind) {
  if (kind != PermissionRequestKind::Microphone) return PermissionAnswer::NoDecision;
  return page_holds_grants(table, view.window_label(), view.label(), view.current_uri()) ? PermissionAnswer::Grant
                                                                                         : PermissionAnswer::NoDecision;
}

void bring_main_window_forward(runtime::App& app) {
  auto window = app.window(kMainLabel);
  if (!window) return;
  // A window whose page could not be kept alive gets its page again when the user comes
  // back to it, before it is shown.
  if (auto view = app.webview(kMainLabel)) {
    runtime::run_on_main([view] {
      if (WebKitWebView* web = view->webkit()) restart_given_up_view(web);
    });
  }
  // Three requests, each posted behind the one before, so they arrive in this order.
  runtime::run_on_main([window] { window->show(); });
  runtime::run_on_main([window] { window->unminimize(); });
  runtime::run_on_main([window] { window->set_focus(); });
}

std::string fullscreen_sync_script(bool fullscreen) {
  const char* fs = fullscreen ? "true" : "false";
  return std::string("document.documentElement.dataset.tavroFullscreen = '") + fs +
         "'; window.dispatchEvent(new CustomEvent('tavro-fullscreen-changed', { detail: " + fs + " }));";
}

void handle_window_event(runtime::App& app, bridge::PageBridge& bridge, runtime::Window& window,
                         const runtime::WindowEvent& event) {
  if (event.kind != runtime::WindowEvent::Kind::Resized || window.destroyed()) return;
  bool fullscreen = window.is_fullscreen();
  (void)bridge.emit_event(app, "tavro-fullscreen", Json(fullscreen));
  // Before its first page the view holds only the empty document that page will replace:
  // nothing there can hear the news, and running a script in it delays the first page.
  auto view = app.webview(window.label());
  if (view && view->has_page()) (void)view->evaluate_script(fullscreen_sync_script(fullscreen));
}

void on_second_instance(runtime::App& app, const std::vector<std::string>&, const std::string&) {
  bring_main_window_forward(app);
}

void on_deep_link_urls(runtime::App& app, std::string_view payload) {
  if (!services::deep_link::read_deep_link_payload(payload)) return;
  bring_main_window_forward(app);
}

}  // namespace tavro::shell
