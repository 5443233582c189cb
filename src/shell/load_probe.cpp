/*
 * When the benchmark variable is set, connects a load-changed handler to each new web view; the
 * handler prints the finished URI.
 */
#include "shell/load_probe.h"

#include <glib.h>

#include <cstdio>

namespace tavro::shell {
namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::printf("load-finished %s\n", uri ? uri : "");
  // Flushed per line, because standard output to a pipe is block-buffered.
  std::fflush(stdout);
}

}  // namespace

void install_load_probe(runtime::App& app) {
  if (!g_getenv(kLoadProbeVariable)) return;
  app.on_webview([](runtime::WebView& view) {
    if (WebKitWebView* web = view.webkit())
      g_signal_connect(web, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  });
}

}  // namespace tavro::shell
