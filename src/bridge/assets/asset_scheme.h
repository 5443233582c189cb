#pragma once
// The internal scheme "appasset" that serves the built-in pages to the web view.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "bridge/assets/asset_reply.h"
#include "context/embedded_asset_table.h"

namespace tavro::runtime {
class App;
class WorkerPool;
}  // namespace tavro::runtime

namespace tavro::bridge {

inline constexpr char kAssetScheme[] = "appasset";

// "scheme://host[:port]" of a web view's first address; empty when it does not parse.
std::string web_view_origin(std::string_view first_address);

// The table compiled into this program.
std::unique_ptr<context::EmbeddedAssetTable> make_embedded_asset_table();

// Serves `table` on `web_context`, each request from a task on `workers`. Both must
// outlive the web context. Main thread.
void register_asset_scheme(WebKitWebContext* web_context, const context::EmbeddedAssetTable& table,
                           runtime::WorkerPool& workers);

// Remembers each web view's first origin for Access-Control-Allow-Origin. Main thread,
// before the view's first load.
void track_first_origin(WebKitWebView* view);

// Both of the above for every web context and web view of the application.
void install_asset_scheme(runtime::App& app);

}  // namespace tavro::bridge
