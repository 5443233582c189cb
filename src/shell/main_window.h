#pragma once
// A window and the web view that fills it, made from its settings.
#include <string>

#include "context/window_icon.h"
#include "context/window_settings.h"
#include "runtime/app.h"
#include "shell/web_data.h"
#include "support/result.h"

namespace tavro::shell {

// The first address of the settings as the web view loads it.
std::string first_address(const context::WindowSettings& settings);

// Builds the window and its web view (on the context of `contexts` for its data directory),
// registers both with the application, connects the engine's and the toolkit's signals,
// runs the web-view hooks, loads the first address and shows the window. The error is the
// reason start-up reports. Main thread.
Status create_window(runtime::App& app, WebContexts& contexts, const context::WindowSettings& settings,
                     const context::RgbaImage* icon);

}  // namespace tavro::shell
