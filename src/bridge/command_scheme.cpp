#include "bridge/command_scheme.h"

#include <map>
#include <optional>

#include "bridge/body_parse.h"
#include "bridge/call_line.h"
#include "bridge/command_request.h"
#include "bridge/dispatch.h"
#include "bridge/scheme_reply.h"
#include "bridge/scheme_request_io.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "runtime/window.h"
#include "support/gobject.h"

namespace tavro::bridge {

namespace {

// A web view's line lives while it holds calls.
using CallLines = std::map<const runtime::WebView*, CallLine>;

struct SchemeState {
  runtime::App* app;
  std::shared_ptr<PageBridge> bridge;
  std::shared_ptr<CallLines> lines = std::make_shared<CallLines>();
};

std::shared_ptr<runtime::WebView> find_webview(runtime::App& app, WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& candidate : app.webviews())
    if (candidate->webkit() == view) return candidate;
  return nullptr;
}

// The reply is built on the answering thread and handed to the engine on the main thread:
// at once when the command was answered there, as a synchronous command is.
std::shared_ptr<runtime::CommandResponder> scheme_responder(SharedSchemeRequest request) {
  return std::make_shared<runtime::CommandResponder>([request = std::move(request)](runtime::CommandReply reply) {
    if (runtime::on_main_thread()) return finish_scheme_request(request.get(), scheme_reply_for(std::move(reply)));
    auto shared = std::make_shared<SchemeReply>(scheme_reply_for(std::move(reply)));
    runtime::post_to_main([request, shared] { finish_scheme_request(request.get(), std::move(*shared)); });
  });
}

// A call's turn among the calls of its web view. It takes a place in the web view's line only
// while it cannot run yet, its body still being read or parsed elsewhere, or when calls wait
// ahead of it: a small call arriving alone runs at once, as if there were no line.
class Turn {
 public:
  Turn(std::shared_ptr<CallLines> lines, const runtime::WebView* view) : lines_(std::move(lines)), view_(view) {}

  // Makes the web view's later calls wait for this one, unless it has already run.
  void keep() {
    if (!ticket_ && !gone_) ticket_ = (*lines_)[view_].enter();
  }

  // Runs `run` now when no call of the web view waits ahead, else when its turn comes.
  template <class Run>
  void go(Run run) {
    gone_ = true;
    auto line = lines_->find(view_);
    if (!ticket_) {
      if (line == lines_->end()) return run();
      ticket_ = line->second.enter();
    }
    line->second.ready(*ticket_, std::move(run));
    if (line->second.empty()) lines_->erase(line);
  }

 private:
  std::shared_ptr<CallLines> lines_;
  const runtime::WebView* view_;
  std::optional<CallLine::Ticket> ticket_;
  bool gone_ = false;
};

// Everything a call carries from its headers to its dispatch.
struct SchemeCall {
  runtime::App* app;
  std::shared_ptr<PageBridge> bridge;
  std::shared_ptr<runtime::WebView> webview;
  SharedSchemeRequest request;
  RequestHead head;
  Turn turn;
};

// A request that carried a wrong key is finished as failed, unread: the engine lets its
// body go, and the page's fetch fails without any of its callbacks running.
void drop_request(WebKitURISchemeRequest* raw) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused"));
  webkit_uri_scheme_request_finish_error(raw, error.get());
}

void handle_request(WebKitURISchemeRequest* raw, gpointer data) {
  auto& state = *static_cast<SchemeState*>(data);
  const char* method_text = webkit_uri_scheme_request_get_http_method(raw);
  std::string_view method = method_text ? method_text : "";
  if (method == "OPTIONS") return finish_scheme_request(raw, options_reply());
  if (method != "POST") return finish_scheme_request(raw, text_reply(405, "only POST and OPTIONS are allowed"));

  auto webview = find_webview(*state.app, webkit_uri_scheme_request_get_web_view(raw));
  if (!webview) return finish_scheme_request(raw, text_reply(500, "failed to acquire webview reference"));

  // The headers decide everything they can before the body is read.
  auto head = parse_request_head(webkit_uri_scheme_request_get_uri(raw), request_headers(raw));
  if (!head) return finish_scheme_request(raw, text_reply(500, head.error()));
  if (!admit_key(*state.bridge, head->request.key)) return drop_request(raw);
  // The engine sets Origin to the origin of the document that sent the request; a frame
  // of another origin does not act with the rights of the page around it.
  const char* top = webkit_web_view_get_uri(webview->webkit());
  if (!is_top_level_origin(head->request.origin, top ? top : ""))
    return finish_scheme_request(raw, scheme_reply_for(runtime::ReplyError{
                                          Json("Command " + head->request.command + " not allowed by ACL")}));

  const runtime::WebView* view = webview.get();
  auto call = std::make_shared<SchemeCall>(SchemeCall{state.app, state.bridge, std::move(webview),
                                                       share_scheme_request(raw), std::move(*head),
                                                       Turn(state.lines, view)});
  auto in_turn = [call](Result<CommandRequest> parsed) {
    call->turn.go([call, parsed = std::move(parsed)]() mutable {
      SharedSchemeRequest& request = call->request;
      if (!parsed) return finish_scheme_request(request.get(), text_reply(500, parsed.error()));
      dispatch_command(*call->app, *call->bridge, call->webview, std::move(*parsed), scheme_responder(request));
    });
  };
  read_request_body(call->request, [call, in_turn](Result<BodyPieces> body) {
    if (!body) return in_turn(fail(body.error()));
    if (body->size() < kWorkerParseFrom)
      return parse_body_then(call->app->workers(), std::move(call->head), std::move(*body).join(), in_turn);
    // Joined and parsed on a worker, and freed there: the main thread only read it.
    auto pieces = std::make_shared<BodyPieces>(std::move(*body));
    parse_on_worker<Result<CommandRequest>>(
        call->app->workers(),
        [pieces = std::move(pieces), head = std::move(call->head)]() mutable {
          runtime::Bytes joined = std::move(*pieces).join();
          pieces.reset();
          return parse_request_body(std::move(head), std::move(joined));
        },
        in_turn);
  });
  // Still being read or parsed: the web view's later calls wait for it.
  call->turn.keep();
}

}  // namespace

void register_command_scheme(WebKitWebContext* context, runtime::App& app, std::shared_ptr<PageBridge> bridge) {
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        kCommandScheme);
  auto state = std::make_unique<SchemeState>(SchemeState{&app, std::move(bridge)});
  webkit_web_context_register_uri_scheme(context, kCommandScheme, handle_request, state.release(),
                                         &delete_owned<SchemeState>);
}

}  // namespace tavro::bridge
