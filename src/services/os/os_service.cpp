#include "services/os/os_service.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <future>

#include "services/command_table.h"
#include "services/os/locale_list.h"
#include "services/os/os_facts_script.h"
#include "support/os_error.h"
#include "support/utf8.h"

namespace tavro::services::os {
namespace {

Result<Json> locale_command(runtime::CommandCall&) {
  auto tags = locale_list(process_environment);
  if (tags.empty()) return Json();
  return Json(tags.front());
}

Result<Json> hostname_command(runtime::CommandCall&) {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return fail(support::os_error_text(errno));
  return Json(support::to_valid_utf8(name));
}

// The other facts are granted names too, yet the page reads them from the script: they
// stay unknown here and are answered as not found.
const JsonCommand kCommands[] = {
    {"locale", locale_command},
    {"hostname", hostname_command},
};

}  // namespace

runtime::Service make_os_service(VersionDetection detection, std::chrono::milliseconds wait) {
  auto script = std::async(std::launch::deferred,
                           [detection, wait] { return os_facts_script(settled_version(detection, wait)); });
  return runtime::Service{
      .name = kServiceName,
      .on_command = [](runtime::CommandCall& call) { return answer_from_table(call, kCommands); },
      .pending_page_script = script.share(),
  };
}

}  // namespace tavro::services::os
