/*
 * Registers the "process" service with restart and exit commands; its setup installs the app's
 * restart handler, which relaunches the program and ends this process.
 */
#include "services/process/process_service.h"

#include "bridge/arguments.h"
#include "runtime/app.h"
#include "services/command_table.h"
#include "services/process/relaunch.h"

namespace tavro::services::process {
namespace {

Result<Json> restart_command(runtime::CommandCall& call) {
  // The loop has ended already: nothing is left to wind down but this process.
  if (!call.app.request_restart()) relaunch_and_exit(call.app.launch_environment());
  // Answers null; when relaunch_and_exit runs, it ends the process and never returns here.
  return Json();
}

Result<Json> exit_command(runtime::CommandCall& call) {
  auto code = bridge::read_argument<int32_t>(call, "code");
  // A missing or unreadable code fails the call before the app is asked to exit.
  if (!code) return fail(code.error());
  call.app.exit(*code);
  return Json();
}

const JsonCommand kCommands[] = {
    {"restart", restart_command},
    {"exit", exit_command},
};

}  // namespace

runtime::Service make_process_service() {
  return runtime::Service{
      .name = kServiceName,
      .setup =
          [](runtime::App& app) {
            app.set_restart_handler([](runtime::App& a) { relaunch_and_exit(a.launch_environment()); });
            return Status();
          },
      .on_command = [](runtime::CommandCall& call) { return answer_from_table(call, kCommands); },
  };
}

}  // namespace tavro::services::process
