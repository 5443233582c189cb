#pragma once
// The web engine's context for a web view: where it keeps its data, its cookies, whether
// automation may drive it. One per data directory, shared by the views that use it.
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>

#include "context/window_settings.h"
#include "runtime/app.h"
#include "support/gobject.h"
#include "support/result.h"

namespace tavro::shell {

// Set to exactly "true" to let a WebDriver client drive the web view.
inline constexpr char kWebviewAutomationVariable[] = "TAVRO_WEBVIEW_AUTOMATION";
inline constexpr char kCookieFileName[] = "cookies";

bool automation_allowed(const char* variable_value);

// The settings' data directory, or the application's local data directory; nullopt (with
// an ERROR record) when that cannot be resolved.
std::optional<std::string> webview_data_directory(const context::WindowSettings& settings);

// The web contexts made so far, one per data directory, shared by the views that use it.
// Main thread.
class WebContexts {
 public:
  // The context for `directory` (the engine's default location when absent), made on first
  // use: the directory is created (0777 before the umask), the application's web-context
  // hooks run once.
  Result<WebKitWebContext*> context_for(runtime::App& app, const std::optional<std::string>& directory);

 private:
  std::map<std::string, GObj<WebKitWebContext>> by_directory_;  // "" for the default location
};

}  // namespace tavro::shell
