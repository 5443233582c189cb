#include "bridge/message_handler.h"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "bridge/body_parse.h"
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
#include "support/heavy_work.h"

namespace tavro::bridge {

namespace {

struct HandlerState {
  runtime::App* app;
  std::shared_ptr<PageBridge> bridge;
  std::string label;
  std::shared_ptr<CallLine> line = std::make_shared<CallLine>();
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

// What a look at a posted value's type and head says: read it (its head), or drop it.
std::variant<Peek, DroppedMessage> judge_posted(const BridgeKey& key, JSCValue* value) {
  if (!jsc_value_is_string(value)) return DroppedMessage{DropKind::kNotText, "dropped a page message that is not text\n"};
  Peek peek = peek_message(value);
  MessageHead head = judge_message_head(key, peek.head);
  switch (head.verdict) {
    case HeadVerdict::kNoKey:
      return DroppedMessage{DropKind::kNoKey, "dropped a page message of " + std::to_string(uint64_t(peek.length)) +
                                                  " characters that does not begin with the bridge key\n"};
    case HeadVerdict::kWrongKey:
      return DroppedMessage{DropKind::kWrongKey, wrong_key_line(key, head.carried)};
    case HeadVerdict::kKeyed:
      break;
  }
  return peek;
}

// The whole text of a keyed value. A long one costs the engine's own conversion to UTF-8,
// which only the main thread may ask for, and nothing more: no copy follows.
PostedText whole_text(JSCValue* value, const Peek& peek) {
  if (peek.length <= double(kMessageHeadLength))
    return PostedText(GBytesPtr(g_bytes_new(peek.head.data(), peek.head.size())));
  PostedText text(GBytesPtr(jsc_value_to_string_as_bytes(value)));
  TAVRO_HEAVY_WORK(support::HeavyWork::kConvert, text.size());
  return text;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& state = *static_cast<HandlerState*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  auto judged = judge_posted(state.bridge->key(), value);
  if (const auto* dropped = std::get_if<DroppedMessage>(&judged))
    return state.bridge->drops().dropped(dropped->kind, dropped->line);
  // Without a page to answer, the rest of the message is never converted.
  auto webview = state.app->webview(state.label);
  if (!webview || !webview->webkit()) return;
  const char* uri = webkit_web_view_get_uri(webview->webkit());
  auto origin = support::Url::parse(uri ? uri : "");
  if (!uri || !*uri || !origin) return;
  handle_fallback_message(*state.app, state.bridge, state.label, whole_text(value, std::get<Peek>(judged)),
                          std::move(*origin), state.line);
}

// The parsed message's call, in its turn. A message whose page is gone is dropped.
void dispatch_message(runtime::App& app, PageBridge& bridge, const std::string& label,
                      Result<FallbackMessage> message, support::Url origin) {
  auto webview = app.webview(label);
  if (!message) {
    if (webview) (void)hand_over_script(webview, "console.error(" + dump_json(Json(message.error())) + ")");
    return;
  }
  // Weighed by its message's text; freed as a call's body would be when its page is gone.
  runtime::Body payload(std::move(message->payload), message->text_bytes);
  runtime::ReleaseOffMain release(app.workers(), payload);
  if (!webview) return;
  CommandRequest request{message->cmd,       message->callback, message->error,
                         std::move(origin),  std::move(payload), std::move(message->headers),
                         std::move(message->key)};
  FallbackTarget target{message->cmd, message->callback, message->error, message->custom_protocol_ipc_blocked};
  dispatch_command(app, bridge, webview, std::move(request),
                   make_fallback_responder(bridge.channel_peer(app, webview), std::move(target)));
}

}  // namespace

PostedText::~PostedText() { TAVRO_HEAVY_WORK(support::HeavyWork::kFree, size()); }

std::string_view PostedText::view() const {
  if (!bytes_) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes_.get(), &size));
  std::string_view text(data ? data : "", size);
  return text.substr(0, text.find('\0'));
}

std::variant<PostedText, DroppedMessage> keyed_message_text(const BridgeKey& key, JSCValue* value) {
  auto judged = judge_posted(key, value);
  if (auto* dropped = std::get_if<DroppedMessage>(&judged)) return std::move(*dropped);
  return whole_text(value, std::get<Peek>(judged));
}

void register_message_handler(runtime::App& app, runtime::WebView& view, std::shared_ptr<PageBridge> bridge) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view.webkit());
  webkit_user_content_manager_register_script_message_handler(manager, kMessageHandlerName);
  auto state = std::make_unique<HandlerState>();
  state->app = &app;
  state->bridge = std::move(bridge);
  state->label = view.label();
  connect_owned(manager, "script-message-received::ipc", G_CALLBACK(on_message), std::move(state));
}

void handle_fallback_message(runtime::App& app, std::shared_ptr<PageBridge> bridge, const std::string& label,
                             PostedText text, support::Url origin, std::shared_ptr<CallLine> line) {
  if (!app.webview(label)) return;
  // A short message with nothing ahead of it pays nothing for the line, as a scheme call.
  if (text.size() < kWorkerParseFrom && line->empty())
    return dispatch_message(app, *bridge, label, parse_fallback_message(text.view()), std::move(origin));

  CallLine::Ticket ticket = line->enter();
  std::function<void(Result<FallbackMessage>)> in_turn = [&app, bridge, label, origin = std::move(origin), line,
                                                          ticket](Result<FallbackMessage> message) mutable {
    line->ready(ticket, [&app, bridge, label, origin = std::move(origin), message = std::move(message)]() mutable {
      dispatch_message(app, *bridge, label, std::move(message), std::move(origin));
    });
  };
  if (text.size() < kWorkerParseFrom) return in_turn(parse_fallback_message(text.view()));
  parse_on_worker<Result<FallbackMessage>>(
      app.workers(), [text = std::make_shared<PostedText>(std::move(text))] { return parse_fallback_message(text->view()); },
      std::move(in_turn));
}

}  // namespace tavro::bridge
