#include "bridge/events.h"

#include "bridge/channel_store.h"
#include "bridge/event_name.h"
#include "bridge/script_handover.h"
#include "bridge/builtin_window_events.h"
#include "runtime/main_thread.h"
#include "runtime/window.h"

namespace tavro::bridge {
namespace {

Status emit_scoped(runtime::App& app, std::string_view event, const Json& payload, const EmitScope& scope) {
  if (!is_event_name_valid(event)) return fail(std::string(kEventNameRuleText));
  // The application's table of web views first, then the registry's page lock.
  auto views = page_views(app);
  return listener_registry(app).emit(event, payload, scope, views);
}

}  // namespace

ListenerRegistry& listener_registry(runtime::App& app) { return app.state<ListenerRegistry>(); }

std::vector<PageView> page_views(runtime::App& app) {
  std::vector<PageView> out;
  for (auto& view : app.webviews()) {
    std::string label = view->label();
    out.push_back(PageView{std::move(label), [view](const std::string& script) {
                             return hand_over_script(view, script);
                           }});
  }
  return out;
}

EventId listen(runtime::App& app, std::string event, ListenTarget target, NativeHandler handler) {
  return listener_registry(app).listen(std::move(event), std::move(target), std::move(handler));
}

void unlisten(runtime::App& app, EventId id) { listener_registry(app).unlisten(id); }

Status emit_event(runtime::App& app, std::string_view event, const Json& payload) {
  return emit_scoped(app, event, payload, EmitScope::everyone());
}

Status emit_event_to(runtime::App& app, const ListenTarget& target, std::string_view event, const Json& payload) {
  return emit_scoped(app, event, payload, EmitScope::to(target));
}

Status emit_to_window(runtime::App& app, std::string_view window, std::string_view event, const Json& payload) {
  return emit_scoped(app, event, payload, EmitScope::window(std::string(window)));
}

bool page_keeps_window_open(runtime::App& app, std::string_view window) {
  return listener_registry(app).has_page_handler(kCloseRequestedEvent, [window](const ListenTarget& t) {
    return (t.kind == ListenTarget::Kind::Window || t.kind == ListenTarget::Kind::WebviewWindow) && t.label == window;
  });
}

void forget_webview(runtime::App& app, const std::string& label) {
  auto& registry = listener_registry(app);
  registry.remove_webview(label);
  registry.remove_native_handlers(ListenTarget::webview(label));
  app.state<ChannelDataStore>().forget(label);
}

void install_events(runtime::App& app) {
  app.set_close_guard([&app](runtime::Window& window) { return page_keeps_window_open(app, window.label()); });

  app.on_window_event([&app](runtime::Window& window, const runtime::WindowEvent& event) {
    auto built_in = built_in_window_event(event);
    (void)emit_to_window(app, window.label(), built_in.name, built_in.payload);
    if (event.kind == runtime::WindowEvent::Kind::Destroyed) {
      // Queued, so the hooks installed after this one still see the listeners.
      runtime::post_to_main([&app, label = window.label()] {
        auto& registry = listener_registry(app);
        registry.remove_native_handlers(ListenTarget::window(label));
        registry.remove_native_handlers(ListenTarget::webview_window(label));
      });
    }
  });

  app.on_webview([&app](runtime::WebView& view) {
    Json window = Json::object();
    window["label"] = view.window_label();
    (void)emit_event(app, kWindowCreatedEvent, window);
    Json webview = Json::object();
    webview["label"] = view.label();
    (void)emit_event(app, kWebviewCreatedEvent, webview);
  });
  app.on_webview_closed([&app](runtime::WebView& view) { forget_webview(app, view.label()); });
}

}  // namespace tavro::bridge
