#include "bridge/message_handler.h"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>

#include "bridge/command_request.h"
#include "bridge/dispatch.h"
#include "bridge/fallback_message.h"
#include "bridge/fallback_reply.h"
#include "bridge/json_text.h"
#include "bridge/message_head.h"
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

// The message's length and its first kMessageHeadLength characters, taken inside the engine:
// the slice costs its own length, not the message's, and the rest is never converted.
struct Peek {
  double length = 0;
  std::string head;
};

Peek peek_message(JSCValue* text) {
  JSCContext* context = jsc_value_get_context(text);
  const std::string source = "(s) => [s.length, s.slice(0, " + std::to_string(kMessageHeadLength) + ")]";
  GObj<JSCValue> peek(adopt_ref, jsc_context_evaluate(context, source.c_str(), -1));
  GObj<JSCValue> parts(adopt_ref, jsc_value_function_call(peek.get(), JSC_TYPE_VALUE, text, G_TYPE_NONE));
  Peek out;
  if (jsc_context_get_exception(context) || !jsc_value_is_array(parts.get())) {
    jsc_context_clear_exception(context);
    return out;
  }
  GObj<JSCValue> length(adopt_ref, jsc_value_object_get_property_at_index(parts.get(), 0));
  GObj<JSCValue> head(adopt_ref, jsc_value_object_get_property_at_index(parts.get(), 1));
  out.length = jsc_value_to_double(length.get());
  if (GCharPtr utf8(jsc_value_to_string(head.get())); utf8) out.head = utf8.get();
  return out;
}

void write_line(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  const auto& state = *static_cast<const HandlerState*>(data);
  auto text = keyed_message_text(state.bridge->key(), webkit_javascript_result_get_js_value(result));
  if (!text) return;
  auto webview = state.app->webview(state.label);
  if (!webview || !webview->webkit()) return;
  const char* uri = webkit_web_view_get_uri(webview->webkit());
  handle_fallback_message(*state.app, *state.bridge, state.label, *text, uri ? uri : "");
}

}  // namespace

std::optional<std::string> keyed_message_text(const BridgeKey& key, JSCValue* value) {
  if (!jsc_value_is_string(value)) {
    write_line("dropped a page message that is not text\n");
    return std::nullopt;
  }
  Peek peek = peek_message(value);
  MessageHead head = judge_message_head(key, peek.head);
  switch (head.verdict) {
    case HeadVerdict::kNoKey:
      write_line("dropped a page message of " + std::to_string(uint64_t(peek.length)) +
                 " characters that does not begin with the bridge key\n");
      return std::nullopt;
    case HeadVerdict::kWrongKey:
      write_line(wrong_key_line(key, head.carried));
      return std::nullopt;
    case HeadVerdict::kKeyed:
      break;
  }
  if (peek.length <= double(kMessageHeadLength)) return std::move(peek.head);
  GCharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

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
