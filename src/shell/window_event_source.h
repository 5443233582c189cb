#pragma once
// What happens to a window, handed to the application's window-event hooks in the order
// they were installed. Sizes and positions in physical pixels.
#include <gtk/gtk.h>

#include <memory>

#include "runtime/app.h"

namespace tavro::shell {

void dispatch_window_event(runtime::App& app, runtime::Window& window, const runtime::WindowEvent& event);

// The close button (or a close command): the application's close guard decides whether a
// page keeps the window open; the close request is reported either way. True when the
// close is prevented.
bool request_window_close(runtime::App& app, runtime::Window& window);

// Connects the toolkit signals of `window`: resize, move, focus, scale and close requests
// (its destruction is the application's own notice). Main thread.
void connect_window_events(runtime::App& app, std::shared_ptr<runtime::Window> window);

// Hands a desktop theme change to every window of the application. Main thread.
void broadcast_theme(runtime::App& app, bool dark);

}  // namespace tavro::shell
