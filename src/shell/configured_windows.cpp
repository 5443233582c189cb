/*
 * Starts the application's windows. It subscribes to the portal's theme so that changes reach
 * every window, creates each configured window with the context's default icon or none, sets up
 * the built-in assets, and finally runs the optional setup. The first failure returns at once and
 * skips the later steps.
 */
#include "shell/configured_windows.h"

#include "context/builtin_context.h"
#include "shell/main_window.h"
#include "shell/theme_watch.h"
#include "shell/window_event_source.h"

namespace tavro::shell {

Status create_configured_windows(runtime::App& app, WebContexts& contexts,
                                 const std::function<Status(runtime::App&)>& setup) {
  const context::BuiltInContext& ctx = app.context();
  // Registered before any window exists, and broadcast_theme is called on `app` each time the
  // theme changes.
  watch_portal_theme([&app](bool dark) { broadcast_theme(app, dark); });
  // Points into the context's optional icon, and is null when there is no default icon.
  const context::RgbaImage* icon = ctx.default_window_icon ? &*ctx.default_window_icon : nullptr;
  for (const auto& settings : ctx.config.windows) {
    if (!settings.create) continue;
    if (Status s = create_window(app, contexts, settings, icon); !s) return s;
  }
  if (Status s = ctx.assets->setup_assets(); !s) return s;
  return setup ? setup(app) : Status{};
}

}  // namespace tavro::shell
