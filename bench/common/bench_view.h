#pragma once
// The window `main` of a bench: a web view on `context` that the application follows and
// hooks as the program does its own, its page's "bench" messages going to `on_message`.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "runtime/app.h"
#include "runtime/window.h"

namespace tavro::bench {

struct BenchView {
  GtkWidget* window;
  WebKitWebView* webkit;
  std::shared_ptr<runtime::WebView> view;
};

inline BenchView open_bench_view(runtime::App& app, WebKitWebContext* context, GCallback on_message,
                                 gpointer message_data) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  auto* webkit = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webkit));
  auto view = std::make_shared<runtime::WebView>("main", "main", webkit);
  app.add_window(std::make_shared<runtime::Window>("main", GTK_WINDOW(window)), view);
  app.webview_created(*view);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webkit);
  webkit_user_content_manager_register_script_message_handler(manager, "bench");
  g_signal_connect(manager, "script-message-received::bench", on_message, message_data);
  return {window, webkit, std::move(view)};
}

}  // namespace tavro::bench
