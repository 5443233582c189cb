#include "bridge/command_scheme.h"

#include "bridge/command_request.h"
#include "bridge/dispatch.h"
#include "bridge/scheme_reply.h"
#include "bridge/scheme_request_io.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "runtime/window.h"

namespace tavro::bridge {

namespace {

struct SchemeState {
  runtime::App* app;
  std::shared_ptr<const BridgeKey> key;
};

std::shared_ptr<runtime::WebView> find_webview(runtime::App& app, WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& candidate : app.webviews())
    if (candidate->webkit() == view) return candidate;
  return nullptr;
}

// The reply is built on the answering thread and handed to the engine on the main thread.
std::shared_ptr<runtime::CommandResponder> scheme_responder(SharedSchemeRequest request) {
  return std::make_shared<runtime::CommandResponder>([request = std::move(request)](runtime::CommandReply reply) {
    auto shared = std::make_shared<SchemeReply>(scheme_reply_for(std::move(reply)));
    runtime::run_on_main([request, shared] { finish_scheme_request(request.get(), std::move(*shared)); });
  });
}

void handle_request(WebKitURISchemeRequest* raw, gpointer data) {
  const auto& state = *static_cast<const SchemeState*>(data);
  const char* method_text = webkit_uri_scheme_request_get_http_method(raw);
  std::string_view method = method_text ? method_text : "";
  if (method == "OPTIONS") return finish_scheme_request(raw, options_reply());
  if (method != "POST") return finish_scheme_request(raw, text_reply(405, "only POST and OPTIONS are allowed"));

  auto webview = find_webview(*state.app, webkit_uri_scheme_request_get_web_view(raw));
  if (!webview) return finish_scheme_request(raw, text_reply(500, "failed to acquire webview reference"));

  SharedSchemeRequest request = share_scheme_request(raw);
  runtime::App* app = state.app;
  auto key = state.key;
  read_request_body(request, [request, app, key, webview](Result<runtime::Bytes> body) {
    if (!body) return finish_scheme_request(request.get(), text_reply(500, body.error()));
    SchemeRequest wire{webkit_uri_scheme_request_get_uri(request.get()), request_headers(request.get()),
                       std::move(*body)};
    auto parsed = parse_command_request(std::move(wire));
    if (!parsed) return finish_scheme_request(request.get(), text_reply(500, parsed.error()));
    dispatch_command(*app, *key, webview, std::move(*parsed), scheme_responder(request));
  });
}

}  // namespace

void register_command_scheme(WebKitWebContext* context, runtime::App& app, std::shared_ptr<const BridgeKey> key) {
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        kCommandScheme);
  webkit_web_context_register_uri_scheme(context, kCommandScheme, handle_request,
                                         new SchemeState{&app, std::move(key)},
                                         [](gpointer p) { delete static_cast<SchemeState*>(p); });
}

}  // namespace tavro::bridge
