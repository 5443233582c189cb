/*
 * Loads the AppIndicator functions at run time. Each library name is tried in order, and the first
 * whose seven symbols all resolve fills the one static table. The outcome is computed once and
 * returned to every caller.
 */
#include "services/tray/appindicator.h"

#include <dlfcn.h>

#include <string>

namespace tavro::services::tray {

namespace {

template <class F>
bool bind(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

bool bind_all(void* library, AppIndicatorApi& api) {
  // Stops at the first missing symbol, so a library lacking any of them is rejected.
  return bind(library, "app_indicator_new", api.create) && bind(library, "app_indicator_set_status", api.set_status) &&
         bind(library, "app_indicator_set_menu", api.set_menu) &&
         bind(library, "app_indicator_set_icon_full", api.set_icon_full) &&
         bind(library, "app_indicator_set_icon_theme_path", api.set_icon_theme_path) &&
         bind(library, "app_indicator_set_title", api.set_title) && bind(library, "app_indicator_set_label", api.set_label);
}

Result<const AppIndicatorApi*> load() {
  static AppIndicatorApi api;
  std::string tried;
  for (const char* name : kAppIndicatorLibraries) {
    // Builds "a, b, c" for the failure text, listing every name tried, whether it opened or not.
    tried += tried.empty() ? name : std::string(", ") + name;
    // Kept loaded for the life of the process: its objects may live as long.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) continue;
    if (bind_all(library, api)) return &api;
    dlclose(library);
  }
  return fail("tray icon error: no AppIndicator library could be loaded (tried " + tried + ")");
}

}  // namespace

Result<const AppIndicatorApi*> load_appindicator() {
  static const Result<const AppIndicatorApi*> outcome = load();
  return outcome;
}

}  // namespace tavro::services::tray
