#include "bridge/bridge.h"

#include "bridge/command_scheme.h"
#include "bridge/init_scripts.h"
#include "bridge/message_handler.h"
#include "bridge/page_scripts.h"
#include "runtime/app.h"
#include "runtime/window.h"

namespace tavro::bridge {

void install_bridge(runtime::App& app, std::shared_ptr<PageBridge> bridge) {
  // Rendered once: the key is written into this text and nowhere else.
  auto transport = std::make_shared<const std::string>(invoke_transport_script(bridge->key()));

  app.on_web_context([&app, bridge](WebKitWebContext* context) { register_command_scheme(context, app, bridge); });
  app.on_webview([&app, bridge, transport](runtime::WebView& view) {
    if (!view.webkit()) return;
    register_message_handler(app, view, bridge);
    add_page_init_scripts(webkit_web_view_get_user_content_manager(view.webkit()),
                          page_init_scripts(*transport, view.window_label(), view.label(), app.services()));
  });
  // A window's pages go with it, and with the last window the loop that runs the drop log's
  // timer: a count still held is written at once.
  app.on_window_event([bridge](runtime::Window&, const runtime::WindowEvent& event) {
    if (event.kind == runtime::WindowEvent::Kind::Destroyed) bridge->drops().flush();
  });
}

}  // namespace tavro::bridge
