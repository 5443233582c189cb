/*
 * Hands out one WebKit web context per data directory; WebContexts::context_for creates each on
 * first request and reuses it after that. With a directory, the website data, cache and text
 * cookie file all live under it; with none, the context is the engine's default one.
 * webview_data_directory takes the directory from the window settings, or else from the app-local
 * data directory.
 */
#include "shell/web_data.h"

#include <cerrno>
#include <cstring>

#include "services/path/directories.h"
#include "support/gobject.h"
#include "support/log.h"
#include "support/os_error.h"

namespace tavro::shell {
namespace {

GObj<WebKitWebContext> make_context(const std::optional<std::string>& directory) {
  if (!directory) return GObj<WebKitWebContext>(adopt_ref, webkit_web_context_new());
  GObj<WebKitWebsiteDataManager> data(adopt_ref, WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", directory->c_str(),
                   "base-cache-directory", directory->c_str(), nullptr)));
  GObj<WebKitWebContext> ctx(adopt_ref, webkit_web_context_new_with_website_data_manager(data.get()));
  GCharPtr cookies(g_build_filename(directory->c_str(), kCookieFileName, nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(ctx.get()), cookies.get(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  return ctx;
}

}  // namespace

// Only the exact string "true" turns automation on; null or any other value, such as "1", leaves
// it off.
bool automation_allowed(const char* value) { return value && std::strcmp(value, "true") == 0; }

std::optional<std::string> webview_data_directory(const context::WindowSettings& settings) {
  if (settings.data_directory) return settings.data_directory;
  auto dir = services::locate_directory(services::BaseDirectory::AppLocalData);
  if (!dir)
    support::log::error("tavro::shell",
                        "failed to resolve the app local data directory, the webview falls back to its default data "
                        "directory: neither XDG_DATA_HOME nor HOME is set");
  return dir;
}

Result<WebKitWebContext*> WebContexts::context_for(runtime::App& app, const std::optional<std::string>& directory) {
  // No directory and an empty directory share the key "" and so the same slot; operator[] adds an
  // empty slot on first use.
  auto& slot = by_directory_[directory.value_or("")];
  if (slot) return slot.get();

  if (directory && g_mkdir_with_parents(directory->c_str(), 0777) != 0) {
    // errno is read before the erase and the string building can change it; the erase leaves no
    // empty entry for a directory that failed.
    int error = errno;
    by_directory_.erase(directory.value_or(""));
    return fail("failed to create the webview data directory " + *directory + ": " + support::os_error_text(error));
  }
  GObj<WebKitWebContext> ctx = make_context(directory);
  webkit_web_context_set_automation_allowed(ctx.get(), automation_allowed(g_getenv(kWebviewAutomationVariable)));
  // The app hears of each context once, before it is stored and handed out.
  app.web_context_created(ctx.get());
  slot = std::move(ctx);
  return slot.get();
}

}  // namespace tavro::shell
