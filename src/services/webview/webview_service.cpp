/*
 * Serves the "webview" commands from a table: it lists every web view, and it reports a target web
 * view's position and size. The target is resolved from the optional label, and its geometry is
 * read on the main thread through on_webview.
 */
#include "services/webview/webview_service.h"

#include "runtime/app.h"
#include "runtime/window_ops.h"
#include "services/command_table.h"
#include "services/window/window_json.h"
#include "services/window/window_target.h"

namespace tavro::services {
namespace {

using runtime::CommandCall;
using runtime::WebView;

Result<Json> get_all_webviews(CommandCall& call) {
  Json list = Json::array();
  for (const auto& view : call.app.webviews())
    list.push_back(Json{{"window_label", view->window_label()}, {"label", view->label()}});
  return list;
}

// An empty label targets the caller's own view. on_webview then checks on the main thread that the
// view still has its WebKit view before `op` runs, and answers "webview not found" if it does not.
template <class Op>
Result<Json> on_target(CommandCall& call, Op op) {
  auto view = resolve_target_webview(call);
  if (!view) return fail(view.error());
  return on_webview(std::move(*view), [op](WebView& v) -> Result<Json> { return op(v); });
}

const JsonCommand kCommands[] = {
    {"get_all_webviews", get_all_webviews},
    {"webview_position",
     [](CommandCall& c) { return on_target(c, [](WebView& v) { return position_json(runtime::webview_position(v)); }); }},
    {"webview_size",
     [](CommandCall& c) { return on_target(c, [](WebView& v) { return size_json(runtime::webview_size(v)); }); }},
    // "internal_toggle_devtools" falls through to "Command {command} not found".
};

}  // namespace

runtime::Service make_webview_service() {
  return runtime::Service{.name = "webview",
                          .on_command = [](CommandCall& call) { return answer_from_table_async(call, kCommands); }};
}

}  // namespace tavro::services
