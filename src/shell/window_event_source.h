#pragma once
// What happens to a toolkit window, reported to the application, which runs its
// window-event hooks. Sizes and positions in physical pixels.
#include <gtk/gtk.h>

#include <memory>

#include "runtime/app.h"

namespace tavro::shell {

// Connects the toolkit signals of `window`: resize, move, focus, scale and close requests
// (its destruction is the application's own notice). Main thread.
void connect_window_events(runtime::App& app, std::shared_ptr<runtime::Window> window);

// Hands a desktop theme change to every window of the application. Main thread.
void broadcast_theme(runtime::App& app, bool dark);

}  // namespace tavro::shell
