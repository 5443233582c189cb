#include "services/app/app_service.h"

#include "context/builtin_context.h"
#include "runtime/app.h"
#include "services/app/bundle_kind.h"
#include "services/command_table.h"

namespace tavro::services {

namespace {

using runtime::CommandCall;

// The version of the page-facing runtime interface this client implements.
constexpr std::string_view kRuntimeVersion = "2.12.1";

Result<Json> name(CommandCall& call) { return Json(call.app.context().package.name); }
Result<Json> version(CommandCall& call) { return Json(call.app.context().package.version.to_string()); }
Result<Json> identifier(CommandCall& call) { return Json(call.app.context().config.identifier); }
Result<Json> runtime_version(CommandCall&) { return Json(kRuntimeVersion); }
Result<Json> supports_multiple_windows(CommandCall&) { return Json(true); }
Result<Json> bundle_type(CommandCall&) {
  auto name = bundle_kind_name(current_bundle_kind());
  return name ? Json(*name) : Json();
}

// register_listener and remove_listener are not handled on this platform: the
// dispatcher answers them as unknown commands.
const JsonCommand kCommands[] = {
    {"name", name},
    {"version", version},
    {"identifier", identifier},
    {"runtime_version", runtime_version},
    {"bundle_type", bundle_type},
    {"supports_multiple_windows", supports_multiple_windows},
};

}  // namespace

runtime::Service make_app_service() {
  return runtime::Service{.name = "app", .on_command = [](CommandCall& call) {
    return answer_from_table(call, kCommands);
  }};
}

}  // namespace tavro::services
