#pragma once
// Events of the running application: the native interface the shell's services use, and
// the wiring of window events, close prevention and clean-up into the application.
#include <string>
#include <string_view>
#include <vector>

#include "bridge/event_registry.h"
#include "runtime/app.h"

namespace tavro::bridge {

ListenerRegistry& listener_registry(runtime::App& app);

// Every web view of the application, as emissions see them.
std::vector<PageView> page_views(runtime::App& app);

// Native listeners; the handler runs on the emitting thread.
EventId listen(runtime::App& app, std::string event, ListenTarget target, NativeHandler handler);
void unlisten(runtime::App& app, EventId id);

// To every listener, page then native.
Status emit_event(runtime::App& app, std::string_view event, const Json& payload);
// To the listeners that `target` reaches.
Status emit_event_to(runtime::App& app, const ListenTarget& target, std::string_view event, const Json& payload);
// To the listeners of one window: "Any", "Window" W and "WebviewWindow" W.
Status emit_to_window(runtime::App& app, std::string_view window, std::string_view event, const Json& payload);

// A page listens for close requests of `window` as a window or a web-view window.
bool page_keeps_window_open(runtime::App& app, std::string_view window);

// Installs the window-event hook (built-in events, then, after the other hooks, clean-up of
// a destroyed window's native listeners), the close guard, and the web-view hook that announces new web views
// and clears a closed web view's listeners and parked channel data. Call before the
// shell's own window-event hook, so pages hear of an event before the shell acts on it.
void install_events(runtime::App& app);

// A web view closed: its page listeners, then native listeners of "Webview" with its label,
// then its parked channel data go.
void forget_webview(runtime::App& app, const std::string& label);

}  // namespace tavro::bridge
