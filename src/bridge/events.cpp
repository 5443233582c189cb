/*
 * Connects a PageBridge to the application's hooks. The close guard asks the bridge whether a page
 * keeps the window open, and window events are emitted to their window as built-in events. A
 * destroyed window's native listeners are removed later on the main loop. New web views announce
 * themselves, and closed ones are forgotten.
 */
#include "bridge/events.h"

#include "bridge/builtin_window_events.h"
#include "runtime/main_thread.h"
#include "runtime/window.h"

namespace tavro::bridge {

void install_events(runtime::App& app, std::shared_ptr<PageBridge> bridge) {
  app.set_close_guard([bridge](runtime::Window& window) { return bridge->page_keeps_window_open(window.label()); });

  // `app` is captured by reference, so it must outlive the hook.
  app.on_window_event([&app, bridge](runtime::Window& window, const runtime::WindowEvent& event) {
    auto built_in = built_in_window_event(event);
    (void)bridge->emit_to_window(app, window.label(), built_in.name, built_in.payload);
    if (event.kind == runtime::WindowEvent::Kind::Destroyed) {
      // Queued, so the hooks installed after this one still see the listeners.
      runtime::post_to_main([bridge, label = window.label()] {
        // Native listeners of a window may be registered either as Window or as WebviewWindow
        // targets, so both are removed.
        bridge->listeners().remove_native_handlers(ListenTarget::window(label));
        bridge->listeners().remove_native_handlers(ListenTarget::webview_window(label));
      });
    }
  });

  app.on_webview([&app, bridge](runtime::WebView& view) {
    Json window = Json::object();
    window["label"] = view.window_label();
    (void)bridge->emit_event(app, kWindowCreatedEvent, window);
    Json webview = Json::object();
    webview["label"] = view.label();
    (void)bridge->emit_event(app, kWebviewCreatedEvent, webview);
  });
  app.on_webview_closed([bridge](runtime::WebView& view) { bridge->forget_webview(view.label()); });
}

}  // namespace tavro::bridge
