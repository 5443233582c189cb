#include "bridge/message_handler.h"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "bridge/command_request.h"
#include "bridge/dispatch.h"
#include "bridge/fallback_message.h"
#include "bridge/fallback_reply.h"
#include "bridge/json_text.h"
#include "bridge/script_handover.h"
#include "runtime/app.h"
#include "runtime/window.h"
#include "support/gobject.h"

namespace tavro::bridge {

namespace {

struct HandlerState {
  runtime::App* app;
  std::shared_ptr<PageBridge> bridge;
  std::string label;
};

std::string message_text(JSCValue* value) {
  if (jsc_value_is_string(value)) return GCharPtr(jsc_value_to_string(value)).get();
  GCharPtr json(jsc_value_to_json(value, 0));
  return json ? json.get() : "";
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  const auto& state = *static_cast<const HandlerState*>(data);
  auto webview = state.app->webview(state.label);
  if (!webview || !webview->webkit()) return;
  const char* uri = webkit_web_view_get_uri(webview->webkit());
  handle_fallback_message(*state.app, *state.bridge, state.label,
                          message_text(webkit_javascript_result_get_js_value(result)), uri ? uri : "");
}

}  // namespace

void register_message_handler(runtime::App& app, runtime::WebView& view, std::shared_ptr<PageBridge> bridge) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view.webkit());
  webkit_user_content_manager_register_script_message_handler(manager, kMessageHandlerName);
  connect_owned(manager, "script-message-received::ipc", G_CALLBACK(on_message),
                std::make_unique<HandlerState>(HandlerState{&app, std::move(bridge), view.label()}));
}

void handle_fallback_message(runtime::App& app, PageBridge& bridge, std::string_view label, std::string_view text,
                             std::string_view address) {
  auto origin = support::Url::parse(address);
  if (address.empty() || !origin) return;
  auto webview = app.webview(label);
  if (!webview) return;

  auto message = parse_fallback_message(text);
  if (!message) {
    (void)hand_over_script(webview, "console.error(" + dump_json(Json(message.error())) + ")");
    return;
  }
  CommandRequest request{message->cmd,       message->callback, message->error,
                         std::move(*origin), std::move(message->payload), std::move(message->headers),
                         std::move(message->key)};
  FallbackTarget target{message->cmd, message->callback, message->error, message->custom_protocol_ipc_blocked};
  dispatch_command(app, bridge.key(), webview, std::move(request),
                   make_fallback_responder(bridge.channel_peer(app, webview), std::move(target)));
}

}  // namespace tavro::bridge
