/*
 * Carries out PageBridge's emitting, listening and clean-up by passing work to the listener
 * registry and the shared channel store. Each emit checks the event name first. It then takes a
 * snapshot of the app's web views as pairs of a label and a hand-over function, and passes them to
 * the registry with an EmitScope. The three public emit methods differ only in the scope they
 * build. A channel peer bundles a web view's label, a batching hand-over, a test that the view is
 * still current, and the shared store.
 */
#include "bridge/page_bridge.h"

#include "bridge/builtin_window_events.h"
#include "bridge/event_name.h"
#include "bridge/script_handover.h"
#include "runtime/app.h"
#include "runtime/window.h"

namespace tavro::bridge {

EventId PageBridge::listen(std::string event, ListenTarget target, NativeHandler handler) {
  return listeners_.listen(std::move(event), std::move(target), std::move(handler));
}

void PageBridge::unlisten(EventId id) { listeners_.unlisten(id); }

Status PageBridge::emit_scoped(runtime::App& app, std::string_view event, const Json& payload,
                               const EmitScope& scope) {
  // An invalid name fails before any web view is gathered or any listener is reached.
  if (!is_event_name_valid(event)) return fail(std::string(kEventNameRuleText));
  // The application's table of web views first, then the registry's page lock.
  std::vector<PageView> views;
  for (auto& view : app.webviews()) {
    std::string label = view->label();
    // The lambda holds its own copy of the web view's shared pointer, so the view stays alive for
    // as long as this PageView lasts.
    views.push_back(PageView{std::move(label), [view](const std::string& script) {
                               return hand_over_script(view, script);
                             }});
  }
  return listeners_.emit(event, payload, scope, views);
}

Status PageBridge::emit_event(runtime::App& app, std::string_view event, const Json& payload) {
  return emit_scoped(app, event, payload, EmitScope::everyone());
}

Status PageBridge::emit_event_to(runtime::App& app, const ListenTarget& target, std::string_view event,
                                 const Json& payload) {
  return emit_scoped(app, event, payload, EmitScope::to(target));
}

Status PageBridge::emit_to_window(runtime::App& app, std::string_view window, std::string_view event,
                                  const Json& payload) {
  return emit_scoped(app, event, payload, EmitScope::window(std::string(window)));
}

bool PageBridge::page_keeps_window_open(std::string_view window) const {
  // The predicate accepts only Window and WebviewWindow targets whose label equals `window`.
  // Targets of any other kind do not count here.
  return listeners_.has_page_handler(kCloseRequestedEvent, [window](const ListenTarget& t) {
    return (t.kind == ListenTarget::Kind::Window || t.kind == ListenTarget::Kind::WebviewWindow) && t.label == window;
  });
}

void PageBridge::forget_webview(const std::string& label) {
  listeners_.remove_webview(label);
  listeners_.remove_native_handlers(ListenTarget::webview(label));
  // channel_data_ is the same store that every ChannelPeer holds, so this label's parked data goes
  // for all of its channels at once.
  channel_data_->forget(label);
}

ChannelPeer PageBridge::channel_peer(runtime::App& app, std::shared_ptr<runtime::WebView> webview) const {
  ChannelPeer peer;
  peer.label = webview->label();
  // Every copy of hand_over shares this one ScriptBatch. Messages sent from other threads before
  // the main thread runs are therefore joined into one evaluation.
  auto batch = std::make_shared<ScriptBatch>(webview);
  peer.hand_over = [batch](const std::string& script) { return batch->hand_over(script); };
  // `app` is captured by reference, so the App must outlive any call to still_current. The peer
  // counts as current only while the app still maps this label to this same web view object.
  peer.still_current = [&app, webview] { return app.webview(webview->label()) == webview; };
  peer.store = channel_data_;
  return peer;
}

Result<std::shared_ptr<PageBridge>> make_page_bridge() {
  auto key = make_bridge_key();
  // A key failure makes no bridge; its error is passed on unchanged.
  if (!key) return fail(key.error());
  return std::make_shared<PageBridge>(std::move(*key));
}

}  // namespace tavro::bridge
