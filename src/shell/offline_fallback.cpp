#include "shell/offline_fallback.h"

#include <string_view>

#include "bridge/assets/asset_scheme.h"

namespace tavro::shell {
namespace {

constexpr char kShowingBuiltinPage[] = "tavro-showing-builtin-page";

bool is_builtin_address(const char* uri) {
  return uri && std::string_view(uri).starts_with(bridge::kAssetOrigin);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  g_object_set_data(G_OBJECT(view), kShowingBuiltinPage,
                    GINT_TO_POINTER(is_builtin_address(webkit_web_view_get_uri(view))));
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar*, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  // Only a navigation that failed before it replaced the built-in page; a failure after
  // commit, or away from any other page, keeps the engine's own error page.
  bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
  return provisional && g_object_get_data(G_OBJECT(view), kShowingBuiltinPage) != nullptr;
}

}  // namespace

void keep_builtin_page_on_failed_load(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

std::string builtin_page_address() { return std::string(bridge::kAssetOrigin) + "/index.html"; }

std::string offline_page_address() { return builtin_page_address() + "#offline"; }

}  // namespace tavro::shell
