/*
 * Closes resources the page holds, by id. The "close" command reads "rid" and close_resource tries
 * the webview's table, then the window's, then the application's, stopping at the first that holds
 * it.
 */
#include "services/resources/resources_service.h"

#include "bridge/arguments.h"
#include "runtime/app.h"
#include "services/command_table.h"

namespace tavro::services {

Status close_resource(runtime::ResourceId rid, runtime::PageResourceTable& webview,
                      runtime::PageResourceTable& window, runtime::PageResourceTable& app) {
  // Only a failure from the application's table reaches the caller, so an id held by no table
  // fails with that table's text.
  if (webview.close(rid)) return {};
  if (window.close(rid)) return {};
  return app.close(rid);
}

namespace {

Result<Json> close_command(runtime::CommandCall& call) {
  TAVRO_TRY(auto rid, bridge::read_argument<runtime::ResourceId>(call, "rid"));
  auto closed = close_resource(rid, *runtime::webview_resources(call.app, *call.webview),
                               *runtime::window_resources(call.app, *call.webview), *runtime::app_resources(call.app));
  if (!closed) return fail(closed.error());
  return Json(nullptr);
}

const JsonCommand kCommands[] = {{"close", close_command}};

}  // namespace

runtime::Service make_resources_service() {
  return runtime::Service{
      .name = "resources",
      .on_command = [](runtime::CommandCall& call) { return answer_from_table(call, kCommands); },
      // Objects of every table go with the application, before its windows do.
      .on_exit = [](runtime::App& app) { app.resources().clear(); },
  };
}

}  // namespace tavro::services
