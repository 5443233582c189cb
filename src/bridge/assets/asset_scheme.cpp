/*
 * Connects the asset table to WebKit. Registering the scheme hands a heap SchemeState to the web
 * context, which frees it through delete_owned. Each request reads its URL and the requesting
 * view's stored origin on the main thread, builds the answer in a worker task, and posts the
 * finished reply back to the main thread to complete the request. A view's origin is stored once
 * as object data: at once if the view already has an address, otherwise on its first non-empty
 * notify::uri.
 */
#include "bridge/assets/asset_scheme.h"

#include "bridge/assets/builtin_asset_table.h"
#include "bridge/scheme_request_io.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "support/gobject.h"
#include "support/url.h"

namespace tavro::bridge {
namespace {

// Object-data key for each web view's origin string; g_free releases the string with the view or
// when the string is replaced.
constexpr char kOriginKey[] = "tavro-asset-origin";

struct SchemeState {
  const context::EmbeddedAssetTable* table;
  runtime::WorkerPool* workers;
};

void remember_origin(WebKitWebView* view, const char* uri) {
  std::string origin = web_view_origin(uri ? uri : "");
  g_object_set_data_full(G_OBJECT(view), kOriginKey, g_strdup(origin.c_str()), g_free);
}

// The handler disconnects itself after the first non-empty address, so later navigations never
// overwrite the first origin.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !*uri) return;
  remember_origin(view, uri);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_uri_changed), nullptr);
}

std::string origin_of(WebKitWebView* view) {
  if (!view) return {};
  if (auto* origin = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kOriginKey))) return origin;
  // A view nobody tracked: its current address is the best record of its first one.
  remember_origin(view, webkit_web_view_get_uri(view));
  // remember_origin always stores a g_strdup copy, possibly of "" for a null or unparsable
  // address, so this pointer is not null.
  return static_cast<const char*>(g_object_get_data(G_OBJECT(view), kOriginKey));
}

SchemeReply as_scheme_reply(AssetReply reply) {
  SchemeReply out;
  out.status = reply.status;
  out.headers = reply.headers.entries();
  out.body = std::move(reply.body);
  return out;
}

void handle_request(WebKitURISchemeRequest* raw, gpointer data) {
  const auto& state = *static_cast<const SchemeState*>(data);
  std::string url = webkit_uri_scheme_request_get_uri(raw);
  // The view and URL are read here on the main thread; the worker task receives only string
  // copies, the table pointer and the shared request.
  std::string origin = origin_of(webkit_uri_scheme_request_get_web_view(raw));
  SharedSchemeRequest request = share_scheme_request(raw);
  const context::EmbeddedAssetTable* table = state.table;
  state.workers->spawn([table, request = std::move(request), url = std::move(url), origin = std::move(origin)] {
    // The reply sits behind a shared_ptr, so the main-thread task can move its body into
    // finish_scheme_request.
    auto reply = std::make_shared<SchemeReply>(as_scheme_reply(answer_asset_request(*table, url, origin)));
    runtime::post_to_main([request, reply] { finish_scheme_request(request.get(), std::move(*reply)); });
  });
}

}  // namespace

std::string web_view_origin(std::string_view first_address) {
  auto url = support::Url::parse(first_address);
  if (!url) return {};
  return url->scheme() + "://" + url->host();
}

std::unique_ptr<context::EmbeddedAssetTable> make_embedded_asset_table() {
  return std::make_unique<BuiltInAssetTable>(embedded_assets());
}

void register_asset_scheme(WebKitWebContext* web_context, const context::EmbeddedAssetTable& table,
                           runtime::WorkerPool& workers) {
  // Secure, so that its pages are secure contexts and https pages may reach it.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                        kAssetScheme);
  // After release() the web context owns the state; delete_owned<SchemeState> is its destroy
  // notify.
  auto state = std::make_unique<SchemeState>(SchemeState{&table, &workers});
  webkit_web_context_register_uri_scheme(web_context, kAssetScheme, handle_request, state.release(),
                                         &delete_owned<SchemeState>);
}

void track_first_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && *uri) {
    remember_origin(view, uri);
    return;
  }
  // A view without an address yet waits for its first notify::uri, and on_uri_changed records that
  // address.
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), nullptr);
}

void install_asset_scheme(runtime::App& app) {
  app.on_web_context([&app](WebKitWebContext* web_context) {
    register_asset_scheme(web_context, *app.context().assets, app.workers());
  });
  app.on_webview([](runtime::WebView& view) {
    if (view.webkit()) track_first_origin(view.webkit());
  });
}

}  // namespace tavro::bridge
